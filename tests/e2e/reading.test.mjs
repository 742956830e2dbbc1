// The read tools through the official TypeScript SDK client, against lumetra-sim's
// demo scene: handshake, catalogue, every read tool, a live image, and the link
// going stale and coming back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withVisionSystem, callText, eventually, sendToSim } from './lib/vision_system.mjs';
import { readPng } from './lib/png.mjs';

// A hung program fails its test instead of stalling the run.
const BOUNDED = { timeout: 60000 };

const NOT_CONNECTED =
  'Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir 指向 Lumetra.exe 所在目录。状态：';
const DISCONNECTED = '视觉连接已断开，旧数据不可用于控制';

const DEMO_SOURCES = [
  [1, 0, '定位检测'], [1, 1, '相机取像'], [1, 2, 'Blob 分析'], [1, 3, '结果输出'],
  [2, 0, 'Barcode 读码'], [2, 1, 'Camera 2'], [2, 2, '读码器'],
];

test('handshake, ping and the catalogue through the SDK client', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, varnixStderr }) => {
    assert.deepEqual(client.getServerVersion(), { name: 'lumetra-local', version: '0.4.73' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(client.getInstructions(),
      '本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 confirm=true。');
    assert.deepEqual(await client.ping(), {});

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      'vision_status', 'vision_list_flows', 'vision_read_values', 'vision_read_snapshot',
      'vision_get_image', 'vision_run_once', 'vision_start', 'vision_stop', 'vision_write_parameter',
    ]);
    assert.deepEqual(tools[4].inputSchema, {
      type: 'object',
      properties: { flow: { type: 'number', minimum: 1 }, node: { type: 'number', minimum: 0 } },
      required: ['flow', 'node'],
    });
    assert.equal(varnixStderr(), '');
  });
});

test('status, flows, values and snapshot of the demo scene', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, sim, varnixStderr }) => {
    const status = await callText(client, 'vision_status');
    const statusMatch = status.text.match(
      /^connected=true\ncontrol_enabled=false\nproject=Demo\nflows=2\nepoch=([1-9]\d*)\nstatus=等待视觉程序连接$/);
    assert.ok(statusMatch, status.text);
    assert.equal(status.isError, false);
    assert.equal('isError' in status.result, false);

    const flows = await callText(client, 'vision_list_flows');
    assert.equal(flows.isError, false);
    assert.equal(flows.text,
      '工程：Demo\n' + DEMO_SOURCES.map(([f, n, name]) => `流程 ${f} / 算子 ${n}：${name}\n`).join(''));

    // All values come from one snapshot, so flow 1's values agree on its cycle.
    const all = await callText(client, 'vision_read_values');
    assert.equal(all.isError, false);
    const allMatch = all.text.match(new RegExp('^' + [
      'flow1\\.cycles = (\\d+) \\| 流程1 运行次数 \\| 有效',
      'flow1\\.area = ([\\d.]+) \\| Blob 面积 \\| 有效',
      'flow1\\.result = OK #(\\d+) \\| 检测结果 \\| 有效',
      'flow1\\.blobs = \\{"count":3,"cycle":(\\d+)\\} \\| Blob 列表 \\| 有效',
      'flow2\\.reads = 0 \\| 读码次数 \\| 有效',
      'flow2\\.code = LM-0 \\| 条码内容 \\| 有效',
      'threshold = 128 \\| 阈值 \\| 有效 \\| 可写',
      'exposure = 5000 \\| 曝光时间 \\(us\\) \\| 有效 \\| 可写',
      'camera\\.temperature = 36\\.5 \\| 相机温度 \\| 有效',
      '状态 = 正常 \\| 设备状态 \\| 有效',
    ].join('\\n') + '\\n$'));
    assert.ok(allMatch, all.text);
    const cycle = Number(allMatch[1]);
    // The blob area is measured in the simulator's blob picture: whole pixels.
    assert.match(allMatch[2], /^[1-9]\d*$/);
    assert.equal(Number(allMatch[3]), cycle);
    assert.equal(Number(allMatch[4]), cycle);

    const cases = [
      // The label holds the Chinese fragment, the key does not.
      { args: { key_contains: '温度' }, text: 'camera.temperature = 36.5 | 相机温度 | 有效\n' },
      { args: { key_contains: '状态' }, text: '状态 = 正常 | 设备状态 | 有效\n' },
      { args: { key_contains: 'Threshold' }, text: '没有匹配的实时变量。\n' },
      // Exactly `limit` matches: no note.
      { args: { key_contains: 'flow2', limit: 2 },
        text: 'flow2.reads = 0 | 读码次数 | 有效\nflow2.code = LM-0 | 条码内容 | 有效\n' },
      { args: { key_contains: '可写', limit: 1 }, text: '没有匹配的实时变量。\n' },
      { args: { key_contains: 'e', limit: 0.5 }, pattern: /^flow1\.cycles = \d+ \| 流程1 运行次数 \| 有效\n已达到返回上限 1。\n$/ },
      { args: { key_contains: 'flow1', limit: 2 },
        pattern: /^flow1\.cycles = \d+ \| 流程1 运行次数 \| 有效\nflow1\.area = [\d.]+ \| Blob 面积 \| 有效\n已达到返回上限 2。\n$/ },
    ];
    for (const c of cases) {
      const { text, isError } = await callText(client, 'vision_read_values', c.args);
      const name = JSON.stringify(c.args);
      assert.equal(isError, false, name);
      if (c.text !== undefined) assert.equal(text, c.text, name);
      else assert.match(text, c.pattern, name);
    }

    const snapshot = await client.callTool({ name: 'vision_read_snapshot', arguments: { limit: 3 } });
    assert.deepEqual(snapshot.content, [{ type: 'text', text: '已返回结构化本机快照；变量 3 项。' }]);
    assert.equal('isError' in snapshot, false);
    const doc = snapshot.structuredContent;
    assert.deepEqual(Object.keys(doc), ['apiVersion', 'connected', 'applicationVersion', 'project',
      'epoch', 'snapshotStamp', 'sources', 'values', 'truncated']);
    assert.equal(doc.apiVersion, '1.0');
    assert.equal(doc.connected, true);
    assert.equal(doc.applicationVersion, '0.4.73');
    assert.equal(doc.project, 'Demo');
    assert.equal(doc.epoch, Number(statusMatch[1]));  // a 64-bit number, as far as a double holds it
    assert.ok(Number.isInteger(doc.snapshotStamp) && doc.snapshotStamp > 0);
    assert.deepEqual(doc.sources, DEMO_SOURCES.map(([flowId, nodeId, name]) => ({ flowId, nodeId, name })));
    assert.equal(doc.values.length, 3);
    assert.deepEqual(doc.values[0], { key: 'flow1.cycles', label: '流程1 运行次数', kind: 'number',
      valid: true, writable: false, value: doc.values[0].value });
    assert.deepEqual(doc.values[2], { key: 'flow1.result', label: '检测结果', kind: 'text',
      valid: true, writable: false, text: `OK #${doc.values[0].value}` });
    assert.equal(doc.truncated, true);

    const filtered = await client.callTool({
      name: 'vision_read_snapshot', arguments: { key_contains: '.b' } });
    assert.equal(filtered.content[0].text, '已返回结构化本机快照；变量 1 项。');
    const blobs = filtered.structuredContent.values;
    assert.deepEqual(blobs, [{ key: 'flow1.blobs', label: 'Blob 列表', kind: 'json', valid: true,
      writable: false, text: blobs[0].text }]);
    assert.match(blobs[0].text, /^\{"count":3,"cycle":\d+\}$/);
    assert.equal(filtered.structuredContent.truncated, false);
    assert.equal(filtered.structuredContent.sources.length, DEMO_SOURCES.length);

    const writable = await client.callTool({
      name: 'vision_read_snapshot', arguments: { key_contains: 'threshold' } });
    assert.deepEqual(writable.structuredContent.values, [{ key: 'threshold', label: '阈值',
      kind: 'number', valid: true, writable: true, value: 128 }]);

    assert.equal(varnixStderr(), '');
    assert.equal(sim.stderr(), '');
  });
});

test('vision_get_image: a PNG data URL of the live frame, at the scene size', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, sim }) => {
    for (const [flow, node, width, height] of [[1, 0, 320, 240], [1, 3, 160, 120]]) {
      const noImage = `尚未收到流程 ${flow} / 算子 ${node} 的图像。请确认该算子已运行并产生图像。`;
      // The first call asks for the view; the frame follows in a later snapshot.
      const text = await eventually(async () => {
        const r = await callText(client, 'vision_get_image', { flow, node });
        if (!r.isError) return r.text;
        assert.equal(r.text, noImage);
        return undefined;
      }, { what: `frame ${flow}/${node}` });

      const match = text.match(
        new RegExp(`^flow=${flow} node=${node} cycle=(\\d+)\\nimage=data:image/png;base64,([A-Za-z0-9+/]+={0,2})$`));
      assert.ok(match, text.slice(0, 200));
      const png = Buffer.from(match[2], 'base64');
      assert.equal(png.toString('base64'), match[2]);
      const header = readPng(png);
      assert.deepEqual(
        { width: header.width, height: header.height, bitDepth: header.bitDepth, colourType: header.colourType },
        { width, height, bitDepth: 8, colourType: 6 });
      // The simulator's top-left pixel is BGRA (cycle × 8 mod 256, 0, r, 255):
      // the PNG keeps it as RGBA (r, 0, cycle × 8 mod 256, 255).
      const [, green, blue, alpha] = header.firstPixel;
      assert.deepEqual([green, blue, alpha], [0, (Number(match[1]) * 8) % 256, 255]);
    }
    assert.equal(sim.stderr(), '');
  });
});

test('a paused simulator goes stale after 2 s; resumed, it is read again; a corrupt packet is refused', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, sim }) => {
    const before = await callText(client, 'vision_status');
    const epoch = before.text.match(/\nepoch=(\d+)\n/)[1];

    sim.send('pause');
    const pausedAt = Date.now();
    // The last snapshot is still fresh.
    assert.equal((await callText(client, 'vision_status')).isError, false);

    // A corrupt packet is refused and named, while the last good snapshot serves on.
    sim.send('corrupt');
    const rejected = await eventually(async () => {
      const r = await callText(client, 'vision_status');
      return r.text.endsWith('\nstatus=视觉数据被拒绝: 本机数据包目录无效') ? r : undefined;
    }, { what: 'the corrupt packet\'s rejection' });
    assert.equal(rejected.isError, false);
    assert.equal((await callText(client, 'vision_read_values', { key_contains: 'camera' })).text,
      'camera.temperature = 36.5 | 相机温度 | 有效\n');

    const stale = await eventually(async () => {
      const r = await callText(client, 'vision_status');
      return r.isError ? r : undefined;
    }, { timeoutMs: 3500, pauseMs: 100, what: 'connected=false' });
    assert.ok(Date.now() - pausedAt >= 1800, 'went stale before the 2 s freshness ran out');
    // The last project, flow count and epoch stay on show.
    assert.equal(stale.text,
      `connected=false\ncontrol_enabled=false\nproject=Demo\nflows=2\nepoch=${epoch}\nstatus=${DISCONNECTED}`);

    for (const [name, args] of [['vision_read_values', {}], ['vision_list_flows', {}],
      ['vision_read_snapshot', {}], ['vision_get_image', { flow: 1, node: 0 }]]) {
      const r = await client.callTool({ name, arguments: args });
      assert.deepEqual(r, { content: [{ type: 'text', text: NOT_CONNECTED + DISCONNECTED }], isError: true }, name);
    }

    await sendToSim(sim, 'resume');
    const back = await eventually(async () => {
      const r = await callText(client, 'vision_status');
      return r.isError ? undefined : r;
    }, { what: 'connected=true' });
    // A reconnection leaves the last status text in place.
    assert.equal(back.text,
      `connected=true\ncontrol_enabled=false\nproject=Demo\nflows=2\nepoch=${epoch}\nstatus=${DISCONNECTED}`);
    const values = await callText(client, 'vision_read_values', { key_contains: 'camera' });
    assert.equal(values.text, 'camera.temperature = 36.5 | 相机温度 | 有效\n');
    assert.equal(values.isError, false);
    assert.equal(sim.stderr(), '');
  });
});
