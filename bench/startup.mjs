// Start-up cost of a varnix binary, as an MCP host meets it: the time from
// starting the process to its answer to "initialize", the CPU time it has used
// by then, its resident memory once idle, and how many shared libraries it
// loaded. Linux only (reads /proc).
//
//   node bench/startup.mjs [--runs N] BINARY...
//
// Each run starts BINARY with a vision directory of its own (no vision
// application: initialize does not need one), writes the initialize request at
// once, waits for the answer line, then waits 500 ms and reads /proc. The
// harness's own share (starting a process from Node) is shown by the same
// measurement of `cat`, which answers by echoing the request.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeVisionDir } from '../tests/e2e/lib/shared_memory.mjs';

const kIdleWaitMs = 500;
const kInitialize = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'startup-bench', version: '1' } },
}) + '\n';

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// CPU time of `pid` in ms: the scheduler's nanosecond count where the kernel
// keeps it, else user + system time in clock ticks (10 ms).
function cpuMs(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  } catch {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  }
}

function residentKb(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]);
}

function sharedLibraries(pid) {
  const paths = readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')
    .map((l) => l.split(/\s+/)[5]).filter((p) => p && /\.so(\.|$)/.test(p));
  return new Set(paths).size;
}

// One start: resolves to { firstResponseMs, cpuMs, rssKb, libraries }.
async function measureOnce(command, args) {
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((r) => child.on('close', r));
  child.stdin.write(kInitialize);
  const answered = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text);
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${command} exited with ${code} before answering`)));
  });
  const firstResponseMs = Number(process.hrtime.bigint() - started) / 1e6;
  if (!answered.startsWith('{')) throw new Error(`${command} answered: ${answered}`);
  const cpu = cpuMs(child.pid);
  await sleep(kIdleWaitMs);
  const result = { firstResponseMs, cpuMs: cpu, rssKb: residentKb(child.pid), libraries: sharedLibraries(child.pid) };
  child.stdin.end();
  await exited;
  return result;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(label, command, argsFor, runs) {
  const results = [];
  for (let i = 0; i < runs; i++) {
    const dir = mkdtempSync(join(tmpdir(), 'varnix-startup-'));
    try {
      results.push(await measureOnce(command, argsFor(dir)));
    } finally {
      removeVisionDir(dir);
    }
  }
  const times = results.map((r) => r.firstResponseMs);
  console.log(`${label}\n` +
    `  first response: median ${median(times).toFixed(1)} ms, best ${Math.min(...times).toFixed(1)} ms, ` +
    `worst ${Math.max(...times).toFixed(1)} ms (${runs} starts)\n` +
    `  CPU until then: median ${median(results.map((r) => r.cpuMs)).toFixed(1)} ms\n` +
    `  resident when idle: median ${(median(results.map((r) => r.rssKb)) / 1024).toFixed(1)} MiB\n` +
    `  shared libraries loaded: ${median(results.map((r) => r.libraries))}`);
}

const argv = process.argv.slice(2);
let runs = 20;
if (argv[0] === '--runs') {
  runs = Number(argv[1]);
  argv.splice(0, 2);
}
if (argv.length === 0 || !(runs > 0)) {
  console.error('usage: node bench/startup.mjs [--runs N] BINARY...');
  process.exit(2);
}
await measure('harness (cat echoing the request)', 'cat', () => [], runs);
for (const binary of argv) {
  await measure(binary, binary, (dir) => ['--vision-dir', dir], runs);
}
