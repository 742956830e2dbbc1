// Loaded by scripts/serve-http.sh into the pinned mcp-proxy before it starts
// (node --import): every request must carry the gateway's key, as an
// "X-API-Key" header or as "Authorization: Bearer KEY". The key comes from the
// environment variable VARNIX_GATEWAY_KEY, which is removed at once so that the
// proxied varnix does not inherit it. mcp-proxy itself only knows X-API-Key; its
// request check is replaced here, and the gateway refuses to start when that
// check is not where this pinned version keeps it, rather than run without one.
import { createHash, timingSafeEqual } from 'node:crypto';
import { AuthenticationMiddleware } from '../tests/e2e/node_modules/mcp-proxy/dist/index.mjs';

const key = process.env.VARNIX_GATEWAY_KEY ?? '';
delete process.env.VARNIX_GATEWAY_KEY;
if (key === '') {
  console.error('gateway-auth: no key in VARNIX_GATEWAY_KEY; the gateway does not start without one');
  process.exit(2);
}
if (typeof AuthenticationMiddleware?.prototype?.validateRequest !== 'function') {
  console.error('gateway-auth: this mcp-proxy has no request check to replace; refusing to start');
  process.exit(2);
}

// Digests of equal length, so the comparison takes the same time whatever was sent.
const digest = (text) => createHash('sha256').update(text, 'utf8').digest();
const expected = digest(key);
const matches = (sent) => typeof sent === 'string' && timingSafeEqual(digest(sent), expected);

// The key a request carries: X-API-Key, else a Bearer token.
export function sentKey(headers) {
  const apiKey = headers['x-api-key'];
  if (typeof apiKey === 'string') return apiKey;
  const bearer = /^Bearer +(\S+) *$/i.exec(headers.authorization ?? '');
  return bearer ? bearer[1] : undefined;
}

AuthenticationMiddleware.prototype.validateRequest = function validateRequest(req) {
  return matches(sentKey(req.headers));
};
