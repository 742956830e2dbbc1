// A short MCP session with varnix, printed for a person: status, flows, live
// values, a live image saved as PNG and, with --enable-control, a start, a
// parameter write and a stop. Uses only Node's built-ins.
//
//   node scripts/demo.mjs VARNIX [varnix options...]
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

const [varnix, ...options] = process.argv.slice(2);
const control = options.includes('--enable-control');
const server = spawn(varnix, options, { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout });
const waiting = new Map();
let nextId = 1;

lines.on('line', (line) => {
  const message = JSON.parse(line);
  waiting.get(message.id)?.(message);
  waiting.delete(message.id);
});

function request(method, params) {
  const id = nextId++;
  server.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  return new Promise((done) => waiting.set(id, done));
}

async function tool(name, args = {}) {
  const answer = await request('tools/call', { name, arguments: args });
  return answer.result;
}

function show(title, result) {
  console.log(`\n── ${title}${result.isError ? '  (error)' : ''}`);
  console.log(result.content[0].text.replace(/\n$/, '').replace(/^/gm, '   '));
}

const init = await request('initialize', {
  protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'demo', version: '1' },
});
console.log(`Connected to ${init.result.serverInfo.name} ${init.result.serverInfo.version}`);
server.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
const { result: { tools } } = await request('tools/list', {});
console.log(`Tools: ${tools.map((t) => t.name).join(', ')}`);

const status = await tool('vision_status');
show('vision_status', status);
if (status.isError) {
  console.log('\nNo vision application answers for this directory. Start Lumetra (or run');
  console.log('scripts/run.sh without --vision-dir to use the simulated one) and try again.');
  server.stdin.end();
  process.exit(1);
}
show('vision_list_flows', await tool('vision_list_flows'));
show('vision_read_values (limit 8)', await tool('vision_read_values', { limit: 8 }));

// The image call asks for the image and waits for the snapshot that carries it.
// The flow's values are read right after it; while the flow runs they may belong
// to a later cycle, so both are read again until the cycles agree.
let image;
let matching;
for (let attempt = 0; attempt < 20; attempt++) {
  image = await tool('vision_get_image', { flow: 1, node: 0 });
  if (!image.isError) {
    const cycle = image.content[0].text.match(/ cycle=(\d+)/)?.[1];
    const values = await tool('vision_read_values', { key_contains: 'flow1.' });
    const cycles = values.content[0].text.match(/^flow1\.cycles = (\d+) /m)?.[1];
    if (values.isError || cycles === undefined) break;  // not the simulator's demo
    if (cycles === cycle) {
      matching = values;
      break;
    }
    continue;
  }
  await new Promise((r) => setTimeout(r, 200));
}
const text = image.content[0].text;
if (image.isError) {
  show('vision_get_image', image);
} else {
  const [header, url] = text.split('\n');
  const file = resolve('live-image.png');
  writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  console.log(`\n── vision_get_image\n   ${header}\n   saved to ${file}`);
  if (matching) show('the values the picture agrees with (vision_read_values flow1.)', matching);
}

if (control) {
  show('vision_start flow 1', await tool('vision_start', { flow: 1, confirm: true }));
  show('vision_write_parameter threshold = 140',
    await tool('vision_write_parameter', { key: 'threshold', value: 140, confirm: true }));
  show('vision_read_values threshold', await tool('vision_read_values', { key_contains: 'threshold' }));
  show('vision_stop flow 1', await tool('vision_stop', { flow: 1, confirm: true }));
  show('vision_start without confirm', await tool('vision_start', { flow: 1 }));
} else {
  show('vision_start (control disabled)', await tool('vision_start', { flow: 1, confirm: true }));
}

server.stdin.end();
