// Starting the real programs for end-to-end tests.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VARNIX_BUILD_DIR ?? resolve(here, '../../../build');

export const varnixPath = process.env.VARNIX_BIN ?? join(buildDir, 'varnix');
export const simPath = process.env.LUMETRA_SIM_BIN ?? join(buildDir, 'lumetra-sim');

// A fresh vision directory, so tests never meet each other's shared objects.
export function freshVisionDir() {
  return mkdtempSync(join(tmpdir(), 'varnix-e2e-'));
}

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

// Starts lumetra-sim for `visionDir`; control lines go to its stdin.
export function startSim(visionDir, extraArgs = []) {
  const child = spawn(simPath, ['--vision-dir', visionDir, '--interval', '50', ...extraArgs], {
    stdio: ['pipe', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return {
    child,
    stderr: () => stderr,
    send(line) { child.stdin.write(line + '\n'); },
    async stop() {
      if (child.exitCode !== null) return;
      const closed = new Promise((r) => child.on('close', r));
      child.kill('SIGTERM');
      await closed;
    },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
