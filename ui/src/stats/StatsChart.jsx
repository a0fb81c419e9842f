// The pie chart of the statistics view (Chart.js with data labels), loaded on first use.
import { useEffect, useRef } from 'react';
import { ArcElement, Chart, Legend, PieController, Tooltip } from 'chart.js';
import ChartDataLabels from 'chartjs-plugin-datalabels';
import { SLICE_BORDER, SLICE_COLOURS } from './stats.js';

Chart.register(PieController, ArcElement, Tooltip, Legend, ChartDataLabels);

export default function StatsChart({ slices }) {
  const canvas = useRef(null);

  useEffect(() => {
    const chart = new Chart(canvas.current, {
      type: 'pie',
      data: {
        labels: slices.map((s) => s.label),
        datasets: [
          {
            data: slices.map((s) => s.count),
            backgroundColor: slices.map((_, i) => SLICE_COLOURS[i % SLICE_COLOURS.length]),
            borderColor: SLICE_BORDER,
            borderWidth: 2,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        plugins: {
          legend: { position: 'right', labels: { color: '#d8d2c2' } },
          datalabels: {
            color: '#0e1116',
            font: { weight: 'bold' },
            formatter: (value) => (value > 0 ? value : ''),
          },
        },
      },
    });
    canvas.current.dataset.chartReady = 'true';
    return () => chart.destroy();
  }, [slices]);

  return (
    <div className="chartWrap">
      <canvas ref={canvas} aria-label="Documents per top-level directory" role="img" />
    </div>
  );
}
