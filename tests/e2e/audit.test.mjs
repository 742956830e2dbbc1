// The audit log as a write-ahead record, against the real programs: a varnix
// killed during a call leaves the intent line of the command it sent, and a
// disk too full for the intent line means nothing is sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeSync, openSync, closeSync, unlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshVisionDir, startSim, varnixPath, sleep } from './lib/programs.mjs';
import { withVisionSystem, callText, sendToSim, eventually } from './lib/vision_system.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';

const BOUNDED = { timeout: 60000 };

const lines = (path) => readFileSync(path, 'utf8').split('\n').filter((line) => line !== '');

function verify(path) {
  const run = spawnSync(varnixPath, ['--verify-audit', path], { encoding: 'utf8' });
  return { code: run.status, stdout: run.stdout };
}

test('a varnix killed during a call leaves the intent line of its command', BOUNDED, async () => {
  const dir = freshVisionDir();
  const logDir = mkdtempSync(join(tmpdir(), 'varnix-audit-'));
  const log = join(logDir, 'audit.jsonl');
  const sim = startSim(dir);
  let varnix;
  try {
    await sim.ready();
    await sendToSim(sim, 'ignore');  // the command stays unanswered: the call waits
    varnix = spawn(varnixPath, ['--vision-dir', dir, '--enable-control', '--audit-log', log],
      { stdio: ['pipe', 'pipe', 'pipe'] });
    varnix.stdin.on('error', () => {});
    const exited = new Promise((r) => varnix.on('exit', r));
    varnix.stdin.write('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":' +
      '"vision_run_once","arguments":{"confirm":true,"flow":2,"note":"\\u0001long-string:0"}}}\n');
    await eventually(() => {
      try { return lines(log).length === 1 ? true : undefined; } catch { return undefined; }
    }, { what: 'the intent line' });
    await sleep(300);
    varnix.kill('SIGKILL');
    await exited;
    const written = lines(log);
    assert.equal(written.length, 1, written.join('\n'));
    const intent = JSON.parse(written[0]);
    assert.equal(intent.record, 'intent');
    assert.equal(intent.tool, 'vision_run_once');
    assert.deepEqual(intent.arguments, { confirm: true, flow: 2, note: '\u0001long-string:0' });
    assert.equal(intent.server.pid, varnix.pid);
    assert.match(intent.server.instance, /^[0-9a-f]{32}$/);
    assert.equal(intent.prev, '0'.repeat(64));
    assert.deepEqual(verify(log), { code: 0, stdout: `audit log ${log}: 1 line checked, each follows the one before\n` });
  } finally {
    if (varnix && varnix.exitCode === null && varnix.signalCode === null) varnix.kill('SIGKILL');
    await sim.stop();
    removeVisionDir(dir);
    rmSync(logDir, { recursive: true, force: true });
  }
});

test('a disk too full for the intent line: nothing is sent', BOUNDED, async (t) => {
  const mountPoint = mkdtempSync(join(tmpdir(), 'varnix-full-'));
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', mountPoint]);
  if (mounted.status !== 0) {
    rmSync(mountPoint, { recursive: true, force: true });
    t.skip('cannot mount a small tmpfs here (needs root and mount rights): full disk not tested');
    return;
  }
  const log = join(mountPoint, 'audit.jsonl');
  const filler = join(mountPoint, 'filler');
  try {
    // Filled to the last page before the log exists: its first byte finds no room.
    const fd = openSync(filler, 'w');
    const block = Buffer.alloc(4096, 0x41);
    try { for (;;) writeSync(fd, block); } catch { /* ENOSPC */ }
    try { for (;;) writeSync(fd, block, 0, 1); } catch { /* ENOSPC */ }
    closeSync(fd);
    await withVisionSystem({ varnixArgs: ['--enable-control', '--audit-log', log] },
      async ({ client }) => {
        const reads = async () => (await callText(client, 'vision_read_values',
          { key_contains: 'flow2.reads' })).text;
        const before = await reads();
        const refused = await callText(client, 'vision_run_once', { confirm: true, flow: 2 });
        assert.equal(refused.isError, true);
        assert.ok(refused.text.startsWith(`审计日志无法写入，控制命令未发送：${log}`), refused.text);
        await sleep(300);
        assert.equal(await reads(), before);  // flow 2 did not run

        unlinkSync(filler);
        const done = await callText(client, 'vision_run_once', { confirm: true, flow: 2 });
        assert.equal(done.isError, false, done.text);
        const records = lines(log).map((line) => JSON.parse(line).record);
        assert.deepEqual(records, ['intent', 'outcome']);
        assert.equal(verify(log).code, 0);
      });
  } finally {
    spawnSync('umount', [mountPoint]);
    rmSync(mountPoint, { recursive: true, force: true });
  }
});
