import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withServer } from '../lib/server.js';

test('the server starts, answers /api/test and stops cleanly on SIGTERM', async () => {
  await withServer({}, async (server) => {
    const r = await fetch(`${server.base}/api/test`);
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type'), /application\/json/);
    const body = await r.json();
    assert.equal(body.authenticate_api, false);
  });
});
