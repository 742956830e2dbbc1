// scripts/serve-http.sh: one varnix behind the pinned mcp-proxy, reached with the
// SDK's Streamable HTTP client on loopback only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { freshVisionDir, startSim, varnixPath, sleep, withTimeout, freePort } from './lib/programs.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';
import { readPng } from './lib/png.mjs';

const BOUNDED = { timeout: 120000 };
const here = dirname(fileURLToPath(import.meta.url));
const serveHttp = resolve(here, '../../scripts/serve-http.sh');
const KEY = 'k3y-for-the-line-7f2c9e41';
const FLOW_GATE = '控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。';

const scratch = mkdtempSync(join(tmpdir(), 'varnix-gateway-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

// The environment the script runs in: this test's varnix, no key unless given,
// and nothing of the caller's mcp-proxy settings.
function gatewayEnv(extra = {}) {
  const env = { ...process.env, VARNIX_BIN: varnixPath };
  delete env.VARNIX_API_KEY;
  for (const name of Object.keys(env)) if (name.startsWith('MCP_PROXY_')) delete env[name];
  return { ...env, ...extra };
}

// Runs serve-http.sh to the end (for the refusals).
function runGateway(args, env) {
  return new Promise((resolveRun, reject) => {
    const child = spawn('bash', [serveHttp, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => { stdout += c; });
    child.stderr.on('data', (c) => { stderr += c; });
    child.on('error', reject);
    child.on('close', (code) => resolveRun({ code, stdout, stderr }));
  });
}

// Starts serve-http.sh and waits until /ping answers on host:port.
async function startGateway(args, env, port, host) {
  const child = spawn('bash', [serveHttp, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (c) => { stderr += c; });
  child.stdout.on('data', () => {});
  const exited = new Promise((r) => child.on('exit', r));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(-child.pid, 'SIGTERM');  // the script execs node; varnix is its child
      await withTimeout(exited, 20000, 'gateway exit');
    }
  };
  const deadline = Date.now() + 60000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`serve-http.sh exited with ${child.exitCode}: ${stderr}`);
    try {
      const answer = await fetch(`http://${host}:${port}/ping`);
      if (answer.status === 200) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`the gateway did not answer within 60 s: ${stderr}`);
    }
    await sleep(200);
  }
  return { stop, stderr: () => stderr };
}

async function connect(port, headers) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers },
  });
  const client = new Client({ name: 'varnix-gateway-e2e', version: '1.0.0' });
  await withTimeout(client.connect(transport), 20000, 'MCP initialize over HTTP');
  return client;
}

function oneText(result) {
  assert.equal(result.content.length, 1, JSON.stringify(result.content).slice(0, 300));
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// The picture of flow 1 / operator 0 from a data-URL answer.
function imageSize(result) {
  const text = oneText(result);
  const match = /data:image\/png;base64,([A-Za-z0-9+/=]+)/.exec(text);
  assert.ok(match, text.slice(0, 200));
  const png = readPng(Buffer.from(match[1], 'base64'));
  return [png.width, png.height];
}

// A simulator and a gateway on a fresh directory for `body({ port, sim })`.
async function withGateway({ args = [], env = {}, host = '127.0.0.1' }, body) {
  const dir = freshVisionDir();
  const sim = startSim(dir);
  const port = await freePort();
  let gateway;
  try {
    await sim.ready();
    gateway = await startGateway(['--vision-dir', dir, '--port', String(port), ...args], gatewayEnv(env), port, host);
    await body({ port, sim, dir, gateway });
  } finally {
    if (gateway) await gateway.stop();
    await sim.stop();
    removeVisionDir(dir);
  }
}

test('through the gateway: tools, status, images to two clients at once, control refused', BOUNDED, async () => {
  const keyFile = join(scratch, 'key');
  writeFileSync(keyFile, KEY + '\r\n', { mode: 0o600 });
  // An mcp-proxy setting in the environment that would refuse every request
  // body; the script clears such settings.
  await withGateway({ args: ['--key-file', keyFile], env: { MCP_PROXY_MAX_BODY_SIZE: '1' } }, async ({ port }) => {
    const byHeader = await connect(port, { 'X-API-Key': KEY });
    const byBearer = await connect(port, { Authorization: `Bearer ${KEY}` });
    try {
      const { tools } = await byHeader.listTools();
      assert.deepEqual(tools.map((t) => t.name), [
        'vision_status', 'vision_list_flows', 'vision_read_values', 'vision_read_snapshot',
        'vision_get_image', 'vision_run_once', 'vision_start', 'vision_stop', 'vision_write_parameter',
      ]);
      const status = oneText(await byBearer.callTool({ name: 'vision_status', arguments: {} }));
      assert.match(status, /^connected=true\ncontrol_enabled=false\nproject=Demo\nflows=2\n/);

      // Both clients ask for images at the same time, through the one varnix.
      const ask = (client) => Promise.all(Array.from({ length: 10 }, () =>
        client.callTool({ name: 'vision_get_image', arguments: { flow: 1, node: 0 } })));
      const [first, second] = await Promise.all([ask(byHeader), ask(byBearer)]);
      for (const result of [...first, ...second]) {
        assert.equal(result.isError, undefined, oneText(result).slice(0, 200));
        assert.deepEqual(imageSize(result), [320, 240]);
      }

      const control = await byHeader.callTool({ name: 'vision_run_once', arguments: { flow: 1, confirm: true } });
      assert.deepEqual([control.isError, oneText(control)], [true, FLOW_GATE]);
    } finally {
      await byHeader.close();
      await byBearer.close();
    }
  });
});

test('a missing or wrong key is refused with HTTP 401', BOUNDED, async () => {
  await withGateway({ env: { VARNIX_API_KEY: KEY } }, async ({ port }) => {
    const initialize = JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
    });
    const post = (headers) => fetch(`http://127.0.0.1:${port}/mcp`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers },
      body: initialize,
    });
    const cases = [
      { name: 'no key', headers: {}, status: 401 },
      { name: 'wrong X-API-Key', headers: { 'X-API-Key': KEY + 'x' }, status: 401 },
      { name: 'a prefix of the key', headers: { 'X-API-Key': KEY.slice(0, -1) }, status: 401 },
      { name: 'wrong Bearer', headers: { Authorization: 'Bearer nope-nope-nope-nope' }, status: 401 },
      { name: 'the key as Basic', headers: { Authorization: `Basic ${KEY}` }, status: 401 },
      { name: 'the key bare', headers: { Authorization: KEY }, status: 401 },
      { name: 'right X-API-Key', headers: { 'X-API-Key': KEY }, status: 200 },
      { name: 'right Bearer, lower case', headers: { Authorization: `bearer ${KEY}` }, status: 200 },
    ];
    for (const c of cases) {
      const answer = await post(c.headers);
      assert.equal(answer.status, c.status, c.name);
      await answer.arrayBuffer();
    }
    await assert.rejects(connect(port, { 'X-API-Key': 'wrong-key-wrong-key' }), /401|Unauthorized/);
  });
});

// Whether something accepts a TCP connection at host:port.
function accepts(host, port) {
  return new Promise((resolveAccept) => {
    const socket = createConnection({ host, port });
    socket.on('connect', () => { socket.destroy(); resolveAccept(true); });
    socket.on('error', () => resolveAccept(false));
  });
}

test('bound to 127.0.0.1 unless an address is named', BOUNDED, async () => {
  await withGateway({ env: { VARNIX_API_KEY: KEY } }, async ({ port }) => {
    assert.equal(await accepts('127.0.0.1', port), true);
    // Another loopback address reaches a socket bound to every interface, not one bound to 127.0.0.1.
    assert.equal(await accepts('127.0.0.2', port), false);
  });
  const named = { args: ['--host', '127.0.0.2'], env: { VARNIX_API_KEY: KEY }, host: '127.0.0.2' };
  await withGateway(named, async ({ port }) => {
    assert.equal(await accepts('127.0.0.1', port), false);
  });
});

test('serve-http.sh refuses to start without a key, with a key on the command line, or with control a person cannot approve', BOUNDED, async () => {
  const dir = join(scratch, 'no-such-lumetra');
  const shortKeyFile = join(scratch, 'short-key');
  writeFileSync(shortKeyFile, 'short\n');
  // A varnix of before --human-approval: its help does not list the option.
  const olderVarnix = join(scratch, 'older-varnix');
  writeFileSync(olderVarnix, '#!/bin/sh\necho "Varnix --vision-dir <Lumetra directory> [--enable-control]" >&2\n',
    { mode: 0o755 });
  const cases = [
    { name: 'no key', args: ['--vision-dir', dir], env: {}, stderr: /no API key/ },
    { name: 'an empty key file', args: ['--vision-dir', dir, '--key-file', '/dev/null'], env: {}, stderr: /no API key/ },
    { name: 'a short key', args: ['--vision-dir', dir, '--key-file', shortKeyFile], env: {}, stderr: /shorter than 16/ },
    { name: 'a key on the command line', args: ['--vision-dir', dir, '--api-key', KEY], env: {}, stderr: /not taken from the command line/ },
    { name: 'mcp-proxy\'s own key option', args: ['--vision-dir', dir, `--apiKey=${KEY}`], env: {}, stderr: /not taken from the command line/ },
    { name: 'no vision directory', args: [], env: { VARNIX_API_KEY: KEY }, stderr: /--vision-dir DIR is required/ },
    { name: 'a port that is no port', args: ['--vision-dir', dir, '--port', '80a'], env: { VARNIX_API_KEY: KEY }, stderr: /--port must be/ },
    { name: 'control alone', args: ['--vision-dir', dir, '--enable-control'], env: { VARNIX_API_KEY: KEY }, stderr: /needs --human-approval required/ },
    { name: 'control with approval preferred', args: ['--vision-dir', dir, '--enable-control=yes', '--human-approval', 'preferred'], env: { VARNIX_API_KEY: KEY }, stderr: /needs --human-approval required/ },
    { name: 'a varnix that does not know --human-approval', args: ['--vision-dir', dir, '--enable-control', '--human-approval', 'required'], env: { VARNIX_API_KEY: KEY, VARNIX_BIN: olderVarnix }, stderr: /does not know --human-approval/ },
    { name: 'approval required, then a later preferred', args: ['--vision-dir', dir, '--enable-control=true', '--human-approval=required', '--human-approval=preferred'], env: { VARNIX_API_KEY: KEY }, stderr: /needs --human-approval required/ },
  ];
  for (const c of cases) {
    const result = await runGateway(c.args, gatewayEnv(c.env));
    assert.equal(result.code, 2, `${c.name}: ${result.stderr}`);
    assert.match(result.stderr, c.stderr, c.name);
    assert.equal(result.stdout, '', c.name);
  }
});

// Needs --human-approval from varnix: the gateway declares no elicitation, so a
// varnix that requires a person's approval refuses every control call.
test('control asked for with --human-approval required: every control call is refused', BOUNDED, async () => {
  const auditLog = join(scratch, 'audit.jsonl');
  const args = ['--enable-control', '--human-approval', 'required', '--audit-log', auditLog];
  await withGateway({ args, env: { VARNIX_API_KEY: KEY } }, async ({ port }) => {
    const client = await connect(port, { 'X-API-Key': KEY });
    try {
      const status = oneText(await client.callTool({ name: 'vision_status', arguments: {} }));
      assert.match(status, /^connected=true\ncontrol_enabled=true\n/);
      for (const [name, args] of [['vision_run_once', { flow: 1, confirm: true }],
        ['vision_stop', { flow: 1, confirm: true }]]) {
        const result = await client.callTool({ name, arguments: args });
        assert.equal(result.isError, true, `${name}: ${oneText(result)}`);
        assert.notEqual(oneText(result), FLOW_GATE, name);
      }
    } finally {
      await client.close();
    }
  });
});
