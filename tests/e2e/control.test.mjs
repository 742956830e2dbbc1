// The control tools through the SDK client: their two guards, commands that
// lumetra-sim acknowledges, refuses, ignores, or loses to a project switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withVisionSystem, callText, sendToSim, connectVarnix } from './lib/vision_system.mjs';
import { sleep } from './lib/programs.mjs';

// A hung program fails its test instead of stalling the run.
const BOUNDED = { timeout: 60000 };

const CONTROL = { varnixArgs: ['--enable-control'] };
const CONFIRMED = '。确认不等于 PLC/IO 物理反馈。';
const WRITE_CONFIRMED_TAIL = '。请读取 vision_read_values 确认后续数值。';
const FLOW_GATE = '控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。';
const WRITE_GATE = '参数写入默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。';
const FLOW_CONFIRM = '此操作会改变现场运行状态。请重新调用并传入 confirm=true。';
const WRITE_CONFIRM = '参数写入会改变工程的现场行为。请重新调用并传入 confirm=true。';

async function expectText(client, name, args, text, isError) {
  const r = await callText(client, name, args);
  assert.deepEqual({ text: r.text, isError: r.isError }, { text, isError },
    `${name} ${JSON.stringify(args)}`);
}

const readValues = async (client, key_contains) =>
  (await callText(client, 'vision_read_values', { key_contains })).text;

test('flow commands are acknowledged and carried out by the simulator', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim, varnixStderr }) => {
    // Flow 2 is stopped in the demo scene: one run is one cycle.
    await expectText(client, 'vision_run_once', { flow: 2, confirm: true },
      `单次运行已由 Lumetra 确认；流程=2${CONFIRMED}`, false);
    assert.equal(await readValues(client, 'flow2'),
      'flow2.reads = 1 | 读码次数 | 有效\nflow2.code = LM-1 | 条码内容 | 有效\n');

    await expectText(client, 'vision_start', { flow: 1, confirm: true },
      `连续启动已由 Lumetra 确认；流程=1${CONFIRMED}`, false);
    await expectText(client, 'vision_stop', { flow: 2.9, confirm: true },
      `停止已由 Lumetra 确认；流程=2${CONFIRMED}`, false);
    await expectText(client, 'vision_stop', { flow: 0, confirm: true },
      `停止已由 Lumetra 确认；流程=0${CONFIRMED}`, false);

    // Every flow stopped: flow 1 no longer counts its cycles.
    const stopped = await readValues(client, 'flow1.cycles');
    await sleep(200);
    assert.equal(await readValues(client, 'flow1.cycles'), stopped);

    const status = await callText(client, 'vision_status');
    assert.match(status.text,
      /^connected=true\ncontrol_enabled=true\nproject=Demo\nflows=2\nepoch=\d+\nstatus=已停止全部已启用流程$/);
    assert.equal(varnixStderr(), '');
    assert.equal(sim.stderr(), '');
  });
});

test('parameter writes are acknowledged and show in the live values', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    const writes = [
      ['threshold', 42.5, '42.500000', 'threshold = 42.5 | 阈值 | 有效 | 可写\n'],
      ['exposure', -0.25, '-0.250000', 'exposure = -0.25 | 曝光时间 (us) | 有效 | 可写\n'],
      ['exposure', 12345678, '12345678.000000', 'exposure = 1.23457e+07 | 曝光时间 (us) | 有效 | 可写\n'],
    ];
    for (const [key, value, shown, line] of writes) {
      await expectText(client, 'vision_write_parameter', { key, value, confirm: true },
        `参数写入已由 Lumetra 确认：${key} = ${shown}${WRITE_CONFIRMED_TAIL}`, false);
      assert.equal(await readValues(client, key), line);
    }
    assert.match((await callText(client, 'vision_status')).text, /\nstatus=参数已写入：exposure$/);

    // Refused by varnix itself: nothing reaches the simulator.
    const refused = [
      [{ key: 'camera.temperature', value: 1, confirm: true }, '该参数不存在或不允许通过 HMI/MCP 写入：camera.temperature'],
      [{ key: 'Threshold', value: 1, confirm: true }, '该参数不存在或不允许通过 HMI/MCP 写入：Threshold'],
      [{ key: 'threshold', confirm: true }, '参数 key 或 value 无效。'],
      [{ key: '', value: 1, confirm: true }, '参数 key 或 value 无效。'],
      [{ key: 'threshold', value: 1 }, WRITE_CONFIRM],
      [{ key: 'threshold', value: 1, confirm: false }, WRITE_CONFIRM],
      [{ key: 'threshold', value: 1, confirm: 'TRUE' }, WRITE_CONFIRM],
    ];
    for (const [args, text] of refused) {
      await expectText(client, 'vision_write_parameter', args, text, true);
    }
    assert.equal(await readValues(client, 'threshold'), 'threshold = 42.5 | 阈值 | 有效 | 可写\n');
    assert.equal(await readValues(client, 'camera'), 'camera.temperature = 36.5 | 相机温度 | 有效\n');
    assert.equal(sim.stderr(), '');
  });
});

test('refusals carry the simulator\'s reason', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    await expectText(client, 'vision_run_once', { flow: 9, confirm: true },
      '单次运行命令被 Lumetra 拒绝：流程不存在：9', true);

    await sendToSim(sim, 'reject');
    await expectText(client, 'vision_stop', { flow: 1, confirm: true },
      '停止命令被 Lumetra 拒绝：视觉程序拒绝执行命令', true);
    await expectText(client, 'vision_write_parameter', { key: 'threshold', value: 7, confirm: true },
      '参数写入被 Lumetra 拒绝：视觉程序拒绝执行命令', true);
    assert.match((await callText(client, 'vision_status')).text, /\nstatus=拒绝：视觉程序拒绝执行命令$/);
    assert.equal(await readValues(client, 'threshold'), 'threshold = 128 | 阈值 | 有效 | 可写\n');

    await sendToSim(sim, 'accept');
    await expectText(client, 'vision_write_parameter', { key: 'threshold', value: 7, confirm: true },
      `参数写入已由 Lumetra 确认：threshold = 7.000000${WRITE_CONFIRMED_TAIL}`, false);
    assert.equal(sim.stderr(), '');
  });
});

test('without confirm=true nothing is queued', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    for (const name of ['vision_run_once', 'vision_start', 'vision_stop']) {
      for (const args of [{ flow: 2 }, { flow: 2, confirm: false }, { flow: 2, confirm: 0 },
        { flow: 2, confirm: 'yes' }]) {
        await expectText(client, name, args, FLOW_CONFIRM, true);
      }
    }
    // flow 2 never ran, and no command was ever seen: the status is the initial one.
    assert.equal(await readValues(client, 'flow2.reads'), 'flow2.reads = 0 | 读码次数 | 有效\n');
    assert.match((await callText(client, 'vision_status')).text, /\nstatus=等待视觉程序连接$/);
    assert.equal(sim.stderr(), '');
  });
});

test('an ignored command is reported unconfirmed and withdrawn, never as done', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    await sendToSim(sim, 'ignore');
    const started = Date.now();
    await expectText(client, 'vision_run_once', { flow: 2, confirm: true },
      '视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回，之后不会执行。' +
      '状态：视觉命令未在期限内确认，不会自动重放', true);
    const took = Date.now() - started;
    assert.ok(took >= 1000 && took < 1500, `took ${took} ms`);

    await expectText(client, 'vision_write_parameter', { key: 'threshold', value: 3, confirm: true },
      '参数写入未在 900ms 内获得确认；不能把排队视为已生效。写入已撤回，之后不会生效。' +
      '状态：视觉命令未在期限内确认，不会自动重放', true);

    // Back to normal, the withdrawn commands are not replayed.
    await sendToSim(sim, 'accept');
    await sleep(250);
    assert.equal(await readValues(client, 'flow2.reads'), 'flow2.reads = 0 | 读码次数 | 有效\n');
    assert.equal(await readValues(client, 'threshold'), 'threshold = 128 | 阈值 | 有效 | 可写\n');
    assert.equal(sim.stderr(), '');
  });
});

test('a paused application that resumes right after an unconfirmed run does not run it', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    const before = await readValues(client, 'flow2.reads');
    assert.equal(before, 'flow2.reads = 0 | 读码次数 | 有效\n');
    for (let round = 0; round < 3; ++round) {
      await sendToSim(sim, 'pause');
      const started = Date.now();
      const r = await callText(client, 'vision_run_once', { flow: 2, confirm: true });
      assert.ok(Date.now() - started < 1500);
      sim.send('resume');
      assert.equal(r.isError, true);
      assert.match(r.text, /^视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回，之后不会执行。/);
      await sleep(300);
      assert.equal(await readValues(client, 'flow2.reads'), before);
    }
    assert.equal(sim.stderr(), '');
  });
});

test('--vision-dir=DIR names the vision directory like --vision-dir DIR', BOUNDED, async () => {
  await withVisionSystem({}, async ({ dir }) => {
    // The later option wins: the equals form is read, not ignored.
    const other = await connectVarnix(`${dir}-elsewhere`, [`--vision-dir=${dir}`]);
    try {
      const status = await callText(other.client, 'vision_status');
      assert.match(status.text, /^connected=true\n/);
    } finally {
      await other.client.close();
    }
  });
});

test('a malformed flow is refused and nothing runs', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    for (const [flow, shown] of [[-1, '-1'], ['2', '"2"'], [0.5, '0.5'], [2147483648, '2147483648'],
      [false, 'false'], [true, 'true']]) {
      await expectText(client, 'vision_start', { flow, confirm: true },
        `参数 flow 无效：${shown}。flow 必须是 0（全部已使能流程）或 1 到 2147483647 的流程号；命令未发送。`,
        true);
    }
    await sleep(200);
    assert.equal(await readValues(client, 'flow2.reads'), 'flow2.reads = 0 | 读码次数 | 有效\n');
    assert.equal(sim.stderr(), '');
  });
});

test('a project switch cancels the command being waited for', BOUNDED, async () => {
  await withVisionSystem(CONTROL, async ({ client, sim }) => {
    const epoch = BigInt((await callText(client, 'vision_status')).text.match(/\nepoch=(\d+)\n/)[1]);
    await sendToSim(sim, 'ignore');
    const waiting = callText(client, 'vision_run_once', { flow: 1, confirm: true });
    await sleep(300);
    sim.send('switch 新工程 B');
    const r = await waiting;
    assert.deepEqual({ text: r.text, isError: r.isError },
      { text: '单次运行命令被 Lumetra 拒绝：视觉工程已切换，旧命令已取消', isError: true });

    const status = await callText(client, 'vision_status');
    assert.equal(status.text, 'connected=true\ncontrol_enabled=true\nproject=新工程 B\nflows=2\n' +
      `epoch=${epoch + 1n}\nstatus=视觉工程已切换，旧命令已取消`);

    await sendToSim(sim, 'accept');
    await expectText(client, 'vision_start', { flow: 2, confirm: true },
      `连续启动已由 Lumetra 确认；流程=2${CONFIRMED}`, false);
    assert.equal(sim.stderr(), '');
  });
});

test('without --enable-control every control tool is refused', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, sim }) => {
    for (const name of ['vision_run_once', 'vision_start', 'vision_stop']) {
      await expectText(client, name, { flow: 2, confirm: true }, FLOW_GATE, true);
      await expectText(client, name, {}, FLOW_GATE, true);
    }
    await expectText(client, 'vision_write_parameter', { key: 'threshold', value: 1, confirm: true },
      WRITE_GATE, true);
    await expectText(client, 'vision_write_parameter', {}, WRITE_GATE, true);

    assert.equal(await readValues(client, 'flow2.reads'), 'flow2.reads = 0 | 读码次数 | 有效\n');
    assert.equal(await readValues(client, 'threshold'), 'threshold = 128 | 阈值 | 有效 | 可写\n');
    assert.match((await callText(client, 'vision_status')).text,
      /^connected=true\ncontrol_enabled=false\n[^]*\nstatus=等待视觉程序连接$/);
    assert.equal(sim.stderr(), '');
  });
});
