// End-to-end run of the Windows programs under wine: lumetra-sim.exe publishes
// through real Windows named objects, and varnix.exe is driven over its standard
// streams from this side, as an assistant's host would drive it on Windows.
//
// Environment: VARNIX_EXE and LUMETRA_SIM_EXE (the .exe files), WINE (default
// "wine"). The wineserver should be running and warm (scripts/windows/test.sh).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

// Unset: "wine"; empty: the programs run directly (on Windows itself).
const wine = process.env.WINE ?? 'wine';
const varnixExe = process.env.VARNIX_EXE;
const simExe = process.env.LUMETRA_SIM_EXE;

// A wine process takes a second or two to start; a tool call answers within about
// one second. These bounds only stop a hung run.
const kResponseTimeoutMs = 30000;
const kConnectTimeoutMs = 60000;

// Under wine the Linux root is drive Z:.
function windowsPath(localPath) {
  if (process.platform === 'win32') return path.resolve(localPath);
  return 'Z:' + path.resolve(localPath).replaceAll('/', '\\');
}

// Starts a Windows program, through wine unless on Windows itself.
function spawnWindows(exe, args, stdio) {
  const [command, commandArgs] = wine ? [wine, [exe, ...args]] : [exe, args];
  return spawn(command, commandArgs, { env: wineEnvironment(), stdio });
}

function wineEnvironment() {
  return { ...process.env, WINEDEBUG: process.env.WINEDEBUG || '-all' };
}

// One response line per request, read as bytes so that the line ending can be checked.
class LineReader {
  constructor(stream) {
    this.pending = Buffer.alloc(0);
    this.lines = [];
    this.waiters = [];
    this.ended = false;
    stream.on('data', (chunk) => {
      this.pending = Buffer.concat([this.pending, chunk]);
      let at;
      while ((at = this.pending.indexOf(0x0a)) !== -1) {
        this.lines.push(this.pending.subarray(0, at + 1));
        this.pending = this.pending.subarray(at + 1);
      }
      this.wake();
    });
    stream.on('end', () => {
      this.ended = true;
      this.wake();
    });
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  async next(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (this.lines.length === 0) {
      if (this.ended) throw new Error('the program closed its output');
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('no response line within ' + timeoutMs + ' ms');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
    return this.lines.shift();
  }
}

class Server {
  constructor(args) {
    this.stderr = '';
    this.child = spawnWindows(varnixExe, args, ['pipe', 'pipe', 'pipe']);
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.reader = new LineReader(this.child.stdout);
    this.nextId = 1;
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
  }

  // Sends one request and returns { raw, message } for its response line.
  async request(method, params) {
    const id = this.nextId++;
    const request = { jsonrpc: '2.0', id, method };
    if (params !== undefined) request.params = params;
    this.child.stdin.write(JSON.stringify(request) + '\n');
    const raw = await this.reader.next(kResponseTimeoutMs);
    const message = JSON.parse(raw.toString('utf8'));
    assert.equal(message.id, id, 'responses come in request order');
    return { raw, message };
  }

  async callTool(name, args) {
    const { raw, message } = await this.request('tools/call', { name, arguments: args ?? {} });
    assert.ok(message.result, 'a tool call answers with a result: ' + raw);
    const result = message.result;
    return { raw, result, text: result.content[0].text, isError: result.isError === true };
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill(), kResponseTimeoutMs);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

let visionDir;
let sim;
let simOutput = '';
let server;

before(async () => {
  assert.ok(varnixExe && fs.existsSync(varnixExe), 'VARNIX_EXE names varnix.exe');
  assert.ok(simExe && fs.existsSync(simExe), 'LUMETRA_SIM_EXE names lumetra-sim.exe');
  visionDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varnix-wine-e2e-'));
  sim = spawnWindows(simExe, ['--vision-dir', windowsPath(visionDir), '--quit-on-eof'], [
    'pipe',
    'pipe',
    'pipe',
  ]);
  sim.stderr.on('data', (chunk) => (simOutput += chunk));
  // The simulator says "ready" once its first snapshot is in the shared memory.
  const simLines = new LineReader(sim.stdout);
  const ready = await simLines.next(kConnectTimeoutMs);
  assert.equal(ready.toString('utf8').trimEnd(), 'ready', 'lumetra-sim.exe: ' + simOutput);
  server = new Server(['--vision-dir', windowsPath(visionDir), '--enable-control']);
});

after(async () => {
  if (server) await server.close();
  if (sim) {
    const exited = new Promise((resolve) =>
      sim.exitCode !== null ? resolve() : sim.on('exit', resolve),
    );
    sim.stdin.end('quit\n');
    const timer = setTimeout(() => sim.kill(), kResponseTimeoutMs);
    await exited;
    clearTimeout(timer);
  }
  if (visionDir) fs.rmSync(visionDir, { recursive: true, force: true });
});

test('initialize answers with the server info, in one CRLF-terminated line', async () => {
  const { raw, message } = await server.request('initialize', {
    protocolVersion: '2025-03-26',
    capabilities: {},
    clientInfo: { name: 'wine-e2e', version: '1' },
  });
  // Standard output is in text mode on Windows: every line feed becomes CR LF.
  assert.equal(raw.subarray(-2).toString('latin1'), '\r\n');
  assert.equal(raw.indexOf(0x0d), raw.length - 2, 'no other carriage return in the line');
  assert.equal(
    raw.toString('utf8'),
    '{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26","capabilities":' +
      '{"tools":{}},"serverInfo":{"name":"lumetra-local","version":"0.4.73"},"instructions":' +
      '"本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 ' +
      'confirm=true。"}}\r\n',
  );
  // A notification gets no line; the next request's answer comes next.
  server.child.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
});

test('tools/list names the nine tools in order', async () => {
  const { raw, message } = await server.request('tools/list');
  assert.ok(raw.toString('latin1').endsWith('}}\r\n'));
  assert.deepEqual(
    message.result.tools.map((t) => t.name),
    [
      'vision_status',
      'vision_list_flows',
      'vision_read_values',
      'vision_read_snapshot',
      'vision_get_image',
      'vision_run_once',
      'vision_start',
      'vision_stop',
      'vision_write_parameter',
    ],
  );
});

test('vision_status reports the simulator connected through the named objects', async () => {
  // The first snapshot is there; allow for a slow start of the server under wine.
  const deadline = Date.now() + kConnectTimeoutMs;
  let status;
  for (;;) {
    status = await server.callTool('vision_status');
    if (!status.isError || Date.now() > deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  assert.ok(status.raw.toString('latin1').endsWith('\r\n'));
  const lines = status.text.split('\n');
  assert.equal(lines[0], 'connected=true', status.text + '\nsimulator: ' + simOutput);
  assert.equal(lines[1], 'control_enabled=true');
  assert.match(lines[2], /^project=.+/);
  assert.match(lines[3], /^flows=[1-9][0-9]*$/);
  assert.match(lines[4], /^epoch=[1-9][0-9]*$/);
  assert.equal(status.isError, false);
});

test('a read tool returns the live values', async () => {
  const values = await server.callTool('vision_read_values', {});
  assert.equal(values.isError, false, values.text);
  assert.ok(values.text.length > 0);
  const snapshot = await server.callTool('vision_read_snapshot', {});
  assert.equal(snapshot.isError, false, snapshot.text);
  assert.equal(typeof snapshot.result.structuredContent, 'object');
});

test('vision_get_image returns a PNG data URL for flow 1 node 0', async () => {
  // The first call asks for the view; the simulator publishes it with a later snapshot.
  let image;
  for (let attempt = 0; attempt < 20; attempt++) {
    image = await server.callTool('vision_get_image', { flow: 1, node: 0 });
    if (!image.isError) break;
    assert.match(image.text, /^尚未收到流程 1 \/ 算子 0 的图像。/);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(image.isError, false, image.text);
  const [first, second, ...rest] = image.text.split('\n');
  assert.equal(rest.length, 0);
  assert.match(first, /^flow=1 node=0 cycle=[0-9]+$/);
  const prefix = 'image=data:image/png;base64,';
  assert.ok(second.startsWith(prefix), second.slice(0, 60));
  const base64 = second.slice(prefix.length);
  assert.match(base64, /^[A-Za-z0-9+/]+={0,2}$/);
  const png = Buffer.from(base64, 'base64');
  assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  // IHDR: width and height, 8-bit RGBA (colour type 6).
  assert.ok(png.readUInt32BE(16) > 0 && png.readUInt32BE(20) > 0);
  assert.equal(png[24], 8);
  assert.equal(png[25], 6);
});

test('vision_start with confirm=true is acknowledged by the simulator', async () => {
  const refused = await server.callTool('vision_start', { flow: 1 });
  assert.equal(refused.isError, true);
  assert.equal(refused.text, '此操作会改变现场运行状态。请重新调用并传入 confirm=true。');

  const started = await server.callTool('vision_start', { flow: 1, confirm: true });
  assert.equal(started.isError, false, started.text);
  assert.equal(started.text, '连续启动已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。');
  assert.ok(started.raw.toString('latin1').endsWith('\r\n'));
});

// Runs a Windows program to its end; its exit code and standard output.
function runWindows(exe, args) {
  return new Promise((resolve, reject) => {
    const child = spawnWindows(exe, args, ['ignore', 'pipe', 'ignore']);
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, stdout: Buffer.concat(out).toString('utf8') }));
  });
}

test('--check finds the named objects usable and the simulator answering', async () => {
  const { code, stdout } = await runWindows(varnixExe, ['--check', '--vision-dir', windowsPath(visionDir)]);
  const lines = stdout.split(/\r?\n/);
  assert.equal(code, 0, stdout);
  assert.ok(lines.includes('application:      answers'), stdout);
  assert.ok(lines.includes('project:          Demo'), stdout);
  const objects = lines.filter((line) => /^(snapshot|request) (lock|region):/.test(line));
  assert.equal(objects.length, 4, stdout);
  for (const line of objects) {
    assert.match(line, /:\s+Local\\Quorin\.1\.S-[0-9-]+\.Vision(Snapshot|Request)\.\d+\.(lock|data): exists, usable/);
  }
  const version = await runWindows(varnixExe, ['--version']);
  assert.equal(version.code, 0);
  assert.match(version.stdout, /^varnix 0\.4\.73\r?\n$/);
});

// While a person is asked to approve an act, varnix.exe still reads its input
// pipe: a ping is answered at once, and a cancellation ends the call unanswered.
test('the input pipe is read while an approval form waits', async () => {
  const asking = new Server([
    '--vision-dir', windowsPath(visionDir), '--enable-control', '--human-approval', 'required',
  ]);
  try {
    const send = (message) => asking.child.stdin.write(JSON.stringify(message) + '\n');
    const next = async () => JSON.parse((await asking.reader.next(kResponseTimeoutMs)).toString('utf8'));
    send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {
      protocolVersion: '2025-11-25', capabilities: { elicitation: {} },
      clientInfo: { name: 'wine-e2e', version: '1' } } });
    assert.equal((await next()).id, 1);
    send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    send({ jsonrpc: '2.0', id: 2, method: 'tools/call',
      params: { name: 'vision_stop', arguments: { flow: 1, confirm: true } } });
    const form = await next();
    assert.equal(form.method, 'elicitation/create', JSON.stringify(form));
    send({ jsonrpc: '2.0', id: 3, method: 'ping' });
    assert.deepEqual(await next(), { jsonrpc: '2.0', id: 3, result: {} });
    send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 2 } });
    send({ jsonrpc: '2.0', id: 4, method: 'ping' });
    assert.deepEqual(await next(), { jsonrpc: '2.0', id: 4, result: {} });
    // The flow started earlier still runs: the stop was never sent.
    send({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'vision_status', arguments: {} } });
    const status = await next();
    assert.equal(status.id, 5);
    assert.doesNotMatch(status.result.content[0].text, /status=已停止/);
  } finally {
    assert.equal(await asking.close(), 0);
  }
});

test('the server ends with exit code 0 when its input ends', async () => {
  const code = await server.close();
  server = null;
  assert.equal(code, 0);
});
