// --human-approval through the SDK client's elicitation handler, the raw lines of
// a host that pings and cancels while a person is being asked, and the host's
// stop button while a command waits for its acknowledgement.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { ElicitRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { callText, connectVarnix, sendToSim, withVisionSystem } from './lib/vision_system.mjs';
import { freshVisionDir, startSim, varnixPath, sleep, withTimeout } from './lib/programs.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';

const BOUNDED = { timeout: 90000 };

const CONFIRMED = '单次运行已由 Lumetra 确认；流程=2。确认不等于 PLC/IO 物理反馈。';
const DECLINED = '现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。';
const FORM_CANCELLED = '现场操作未获批准：批准表单被取消；命令未发送。';
const FAILED = '现场操作未获批准：主机对批准表单回答了错误；命令未发送。';
const NOT_ASKABLE = '本服务以 --human-approval required 启动：每次现场操作都须由人批准，' +
  '但当前主机不支持询问用户（MCP elicitation）；命令未发送。';

// How the person answers the form; `null`: the host answers with an error.
const ANSWERS = [
  ['accept, approve true', { action: 'accept', content: { approve: true } }, true, null],
  ['accept, approve false', { action: 'accept', content: { approve: false } }, false, DECLINED],
  ['decline', { action: 'decline' }, false, DECLINED],
  ['cancel', { action: 'cancel' }, false, FORM_CANCELLED],
  ['an error', null, false, FAILED],
];

const flow2Reads = async (client) =>
  (await callText(client, 'vision_read_values', { key_contains: 'flow2.reads' })).text;

test('each answer to the form, for hosts that can ask and hosts that cannot', BOUNDED, async () => {
  const dir = freshVisionDir();
  const sim = startSim(dir);
  try {
    await sim.ready();
    let runs = 0;
    for (const mode of ['required', 'preferred']) {
      for (const canAsk of [true, false]) {
        const { client, stderr } = await connectVarnix(dir,
          ['--enable-control', '--human-approval', mode],
          canAsk ? { elicitation: {} } : undefined);
        try {
          const asked = [];
          let next;
          if (canAsk) {
            client.setRequestHandler(ElicitRequestSchema, async (request) => {
              asked.push(request.params);
              if (next === null) throw new Error('the host failed');
              return next;
            });
          }
          for (const [name, answer, approved, refusal] of ANSWERS) {
            const label = `${mode}, ${canAsk ? 'can ask' : 'cannot ask'}: ${name}`;
            next = answer;
            asked.length = 0;
            const r = await callText(client, 'vision_run_once', { flow: 2, confirm: true });
            const runsNow = !canAsk ? mode === 'preferred' : approved;
            const text = runsNow ? CONFIRMED : (!canAsk ? NOT_ASKABLE : refusal);
            assert.deepEqual({ text: r.text, isError: r.isError }, { text, isError: !runsNow }, label);
            if (runsNow) ++runs;
            assert.equal(await flow2Reads(client), `flow2.reads = ${runs} | 读码次数 | 有效\n`, label);
            assert.equal(asked.length, canAsk ? 1 : 0, label);
            if (canAsk) {
              assert.equal(asked[0].mode, 'form');
              assert.match(asked[0].message, /^是否批准现场操作：单次运行 流程 2（vision_run_once）？工程：Demo；/);
              assert.match(asked[0].message, /\nApprove this act on the line: run flow 2 once \(vision_run_once\)\? Project: Demo; /);
              assert.deepEqual(asked[0].requestedSchema.required, ['approve']);
              assert.equal(asked[0].requestedSchema.properties.approve.type, 'boolean');
              assert.equal(asked[0].requestedSchema.properties.approve.default, false);
            }
          }
          assert.equal(stderr(), '');
        } finally {
          await client.close();
        }
      }
    }
    assert.equal(sim.stderr(), '');
  } finally {
    await sim.stop();
    removeVisionDir(dir);
  }
});

// varnix as a host meets it line by line.
function rawVarnix(args) {
  const child = spawn(varnixPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      lines.push(JSON.parse(buffered.slice(0, end)));
      buffered = buffered.slice(end + 1);
      while (waiters.length > 0 && lines.length > 0) waiters.shift()(lines.shift());
    }
  });
  return {
    child,
    send(message) { child.stdin.write(JSON.stringify(message) + '\n'); },
    next(what) {
      if (lines.length > 0) return Promise.resolve(lines.shift());
      return withTimeout(new Promise((r) => waiters.push(r)), 5000, what);
    },
    pending: () => lines.length,
  };
}

test('while the form waits: a ping is answered, a request waits its turn, a cancellation ends the call unanswered', BOUNDED, async () => {
  const dir = freshVisionDir();
  const sim = startSim(dir);
  const host = rawVarnix(['--vision-dir', dir, '--enable-control', '--human-approval', 'required']);
  try {
    await sim.ready();
    host.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {
      protocolVersion: '2025-11-25', capabilities: { elicitation: { form: {} } },
      clientInfo: { name: 'raw', version: '1' } } });
    const init = await host.next('initialize');
    assert.equal(init.result.protocolVersion, '2025-11-25');
    host.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    host.send({ jsonrpc: '2.0', id: 2, method: 'tools/call',
      params: { name: 'vision_run_once', arguments: { flow: 2, confirm: true } } });
    const form = await host.next('elicitation/create');
    assert.equal(form.method, 'elicitation/create');
    assert.equal(typeof form.id, 'string');

    host.send({ jsonrpc: '2.0', id: 3, method: 'ping' });
    assert.deepEqual(await host.next('ping'), { jsonrpc: '2.0', id: 3, result: {} });
    host.send({ jsonrpc: '2.0', id: 4, method: 'tools/call',
      params: { name: 'vision_read_values', arguments: { key_contains: 'flow2.reads' } } });
    await sleep(300);
    assert.equal(host.pending(), 0, 'the read waits for the call before it');

    host.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 2, reason: 'stop' } });
    // The person's answer comes too late: it is neither taken nor answered.
    host.send({ jsonrpc: '2.0', id: form.id, result: { action: 'accept', content: { approve: true } } });
    const read = await host.next('the read');
    assert.equal(read.id, 4, JSON.stringify(read));
    assert.equal(read.result.content[0].text, 'flow2.reads = 0 | 读码次数 | 有效\n');
    host.send({ jsonrpc: '2.0', id: 5, method: 'ping' });
    assert.deepEqual(await host.next('last ping'), { jsonrpc: '2.0', id: 5, result: {} });
    await sleep(300);
    assert.equal(host.pending(), 0);
  } finally {
    host.child.stdin.end();
    await new Promise((r) => host.child.on('close', r));
    await sim.stop();
    removeVisionDir(dir);
  }
});

test('the host\'s stop withdraws a command the application has not taken yet', BOUNDED, async () => {
  await withVisionSystem({ varnixArgs: ['--enable-control'] }, async ({ client, sim }) => {
    for (let round = 0; round < 2; ++round) {
      // The application reads no request until it resumes, after the stop.
      await sendToSim(sim, 'pause');
      const controller = new AbortController();
      const call = client.callTool({ name: 'vision_run_once', arguments: { flow: 2, confirm: true } },
        undefined, { signal: controller.signal });
      await sleep(50);
      controller.abort('stop');
      await assert.rejects(call);
      await sleep(150);
      sim.send('resume');
      await sleep(1500);
      assert.equal(await flow2Reads(client), 'flow2.reads = 0 | 读码次数 | 有效\n');
    }
    assert.equal(sim.stderr(), '');
  });
});
