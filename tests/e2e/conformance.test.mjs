// The official MCP conformance suite against varnix, for the handshake revision
// 2025-11-25 and the current revision 2026-07-28. The suite speaks HTTP only, so
// varnix runs behind the pinned mcp-proxy on loopback, as scripts/serve-http.sh
// runs it (without the key, which the suite cannot send). What is expected to
// fail, and why, is listed per revision in conformance/expected-failures-*.yaml:
// a new failure fails this test, and so does an expected failure that passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshVisionDir, startSim, varnixPath, sleep, freePort } from './lib/programs.mjs';

const BOUNDED = { timeout: 300000 };
const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');
const node = process.execPath;
const proxy = join(modules, 'mcp-proxy/dist/bin/mcp-proxy.mjs');
const suite = join(modules, '@modelcontextprotocol/conformance/dist/index.js');

async function listening(port, deadlineMs) {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    const open = await new Promise((r) => {
      const socket = createConnection({ host: '127.0.0.1', port }, () => { socket.end(); r(true); });
      socket.on('error', () => r(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error(`mcp-proxy did not listen on ${port}`);
}

function run(command, args, options) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    child.on('error', reject);
    child.on('close', (code) => resolveRun({ code, output }));
  });
}

for (const revision of ['2025-11-25', '2026-07-28']) {
  test(`conformance suite, ${revision}: only the expected failures`, BOUNDED, async () => {
    const dir = freshVisionDir();
    const sim = startSim(dir);
    const port = await freePort();
    const gateway = spawn(node, [proxy, '--host', '127.0.0.1', '--port', String(port),
      '--server', 'stream', '--streamEndpoint', '/mcp', '--',
      varnixPath, '--vision-dir', dir, '--recommended'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let gatewayOutput = '';
    gateway.stdout.on('data', (c) => { gatewayOutput += c; });
    gateway.stderr.on('data', (c) => { gatewayOutput += c; });
    // The suite writes its results below its working directory.
    const work = mkdtempSync(join(tmpdir(), 'varnix-conformance-'));
    try {
      await sim.ready();
      await listening(port, 20000);
      const result = await run(node, [suite, 'server', '--url', `http://127.0.0.1:${port}/mcp`,
        '--spec-version', revision, '--suite', 'all',
        '--expected-failures', join(here, 'conformance', `expected-failures-${revision}.yaml`)],
      { cwd: work });
      assert.equal(result.code, 0, `${result.output}\n--- mcp-proxy:\n${gatewayOutput}`);
    } finally {
      gateway.kill('SIGTERM');
      await sim.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });
}
