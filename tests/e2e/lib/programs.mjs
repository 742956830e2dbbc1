// Starting the real programs for end-to-end tests.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { removeVisionDir } from './shared_memory.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VARNIX_BUILD_DIR ?? resolve(here, '../../../build');

export const varnixPath = process.env.VARNIX_BIN ?? join(buildDir, 'varnix');
export const simPath = process.env.LUMETRA_SIM_BIN ?? join(buildDir, 'lumetra-sim');

// A fresh vision directory, so tests never meet each other's shared objects.
// Whatever a test file leaves behind (the directory and the shared objects the
// programs opened for it) is removed when the file's process exits.
const visionDirs = new Set();
export function freshVisionDir() {
  const dir = mkdtempSync(join(tmpdir(), 'varnix-e2e-'));
  visionDirs.add(dir);
  return dir;
}
process.on('exit', () => {
  for (const dir of visionDirs) removeVisionDir(dir);
});

// Runs varnix with `input` on stdin (a string or Buffer, written whole, then closed).
export function runVarnix(args, input) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(varnixPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      resolvePromise({
        code,
        stdout: Buffer.concat(out).toString('utf8'),
        stderr: Buffer.concat(err).toString('utf8'),
      });
    });
    child.stdin.on('error', () => {});  // a program that exits early closes its stdin
    child.stdin.end(input);
  });
}

// Starts lumetra-sim for `visionDir`; control lines go to its stdin. `ready()`
// resolves once the first snapshot is in the shared memory (its "ready" line).
export function startSim(visionDir, extraArgs = []) {
  const child = spawn(simPath, ['--vision-dir', visionDir, '--interval', '50', ...extraArgs], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdin.on('error', () => {});  // a simulator that died closes its stdin
  const ready = new Promise((resolvePromise, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (stdout.startsWith('ready\n')) resolvePromise();
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`lumetra-sim exited with ${code}: ${stderr}`)));
  });
  ready.catch(() => {});  // reported through ready() only
  return {
    child,
    stderr: () => stderr,
    stdout: () => stdout,
    ready(timeoutMs = 20000) { return withTimeout(ready, timeoutMs, 'lumetra-sim not ready'); },
    send(line) { child.stdin.write(line + '\n'); },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const closed = new Promise((r) => child.on('close', r));
      child.kill('SIGTERM');
      await closed;
    },
  };
}

// `promise`, or a rejection naming `what` after `ms` milliseconds.
export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A port nobody listens on right now, on loopback.
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}
