// The chat's small pure helpers: the WebSocket URL of the page and the "/nick" command.

export function webSocketUrl(location) {
  return (location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/ws';
}

// { nick } for "/nick" followed by white space and a name; { nick: '' } for "/nick" with
// nothing after it (changes nothing, sends nothing); null for any other text.
export function parseNickCommand(text) {
  const t = String(text ?? '').trim();
  if (!/^\/nick(\s|$)/.test(t)) return null;
  return { nick: t.slice('/nick'.length).trim() };
}
