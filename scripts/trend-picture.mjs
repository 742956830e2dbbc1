// Asks varnix for vision_sample_values and writes the chart of its answer as a
// PNG file; prints the one-line summary. Uses only Node's built-ins.
//
//   node scripts/trend-picture.mjs OUTPUT.png VARNIX [varnix options...]
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const [output, varnix, ...options] = process.argv.slice(2);
const server = spawn(varnix, [...options, '--trends', '--image-format', 'png'],
  { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout });
const waiting = new Map();
lines.on('line', (line) => {
  const message = JSON.parse(line);
  if (message.id !== undefined) {
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  }
});
let nextId = 1;
function request(method, params) {
  const id = nextId++;
  server.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  return new Promise((done) => waiting.set(id, done));
}

await request('initialize', {
  protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'trend-picture', version: '1' },
});
server.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
const answer = await request('tools/call', {
  name: 'vision_sample_values',
  arguments: { key_contains: process.env.TREND_KEYS ?? '', seconds: 10, every_ms: 200 },
});
server.stdin.end();
const content = answer.result?.content ?? [];
const image = content.find((item) => item.type === 'image');
if (answer.result?.isError || !image) {
  console.error(content[0]?.text ?? JSON.stringify(answer));
  process.exit(1);
}
writeFileSync(output, Buffer.from(image.data, 'base64'));
console.log(content[0].text);
