// Browser storage of the pre-shared key (this tab, and the "Trust this computer" cookie) and
// of the chat nickname.

const SESSION_KEY = 'quillstone_x_auth_key';
const TRUST_COOKIE = 'quillstone_psk_trust';
const NICK_COOKIE = 'quillstone_webui_chat_nick';
const MAX_AGE = 34560000; // 400 days

function readCookie(name) {
  for (const part of document.cookie.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() !== name) continue;
    try {
      return decodeURIComponent(part.slice(eq + 1).trim());
    } catch {
      return '';
    }
  }
  return '';
}

// The key never travels in clear from a page loaded over HTTPS.
function secureSuffix() {
  return window.location.protocol === 'https:' ? '; Secure' : '';
}

export function getSessionKey() {
  try {
    return window.sessionStorage.getItem(SESSION_KEY) ?? '';
  } catch {
    return '';
  }
}

export function setSessionKey(key) {
  try {
    window.sessionStorage.setItem(SESSION_KEY, key.trim());
  } catch {
    // storage unavailable: the key lives only in memory for this page
  }
}

export function removeSessionKey() {
  try {
    window.sessionStorage.removeItem(SESSION_KEY);
  } catch {
    // nothing stored
  }
}

export function getTrustedKey() {
  return readCookie(TRUST_COOKIE);
}

export function setTrustedKey(key) {
  document.cookie =
    `${TRUST_COOKIE}=${encodeURIComponent(key)}; path=/; max-age=${MAX_AGE}; SameSite=Lax` + secureSuffix();
}

export function clearTrustedKey() {
  document.cookie = `${TRUST_COOKIE}=; path=/; max-age=0; SameSite=Lax` + secureSuffix();
}

export function getNickname() {
  return readCookie(NICK_COOKIE).trim();
}

export function setNickname(nick) {
  const value = String(nick ?? '').trim();
  if (value === '') return;
  document.cookie = `${NICK_COOKIE}=${encodeURIComponent(value)}; Path=/; Max-Age=${MAX_AGE}; SameSite=Lax`;
}
