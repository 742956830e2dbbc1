// The read-side extensions through the official TypeScript SDK client against
// lumetra-sim: --prompts, --resources, --trends (a drifting value's chart rises)
// and --exact-numbers, and none of them without its option.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';
import { withVisionSystem } from './lib/vision_system.mjs';
import { pngChunks } from './lib/png.mjs';

const BOUNDED = { timeout: 120000 };

// Every pixel of an 8-bit RGB or RGBA PNG without interlacing: { width, height,
// channels, pixels } with the rows unfiltered.
function decodePng(png) {
  const chunks = pngChunks(png);
  const ihdr = chunks[0].data;
  const width = ihdr.readUInt32BE(0);
  const height = ihdr.readUInt32BE(4);
  const channels = { 6: 4, 2: 3 }[ihdr[9]];
  assert.equal(ihdr[8], 8);
  assert.ok(channels);
  assert.equal(ihdr[12], 0);
  const data = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (stride + 1)];
    const row = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = (row[i] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// The mean row of the pixels of exactly `rgb` in columns [fromX, toX).
function meanRowOf(image, rgb, fromX, toX) {
  let sum = 0;
  let count = 0;
  for (let y = 0; y < image.height; ++y) {
    for (let x = fromX; x < toX; ++x) {
      const at = (y * image.width + x) * image.channels;
      if (image.pixels[at] === rgb[0] && image.pixels[at + 1] === rgb[1] && image.pixels[at + 2] === rgb[2]) {
        sum += y;
        ++count;
      }
    }
  }
  return { count, mean: count ? sum / count : NaN };
}

test('without the options there are no prompts, resources or trends', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client }) => {
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    await assert.rejects(client.listPrompts(), (e) => e.code === -32601);
    await assert.rejects(client.listResources(), (e) => e.code === -32601);
    await assert.rejects(client.readResource({ uri: 'lumetra://snapshot' }), (e) => e.code === -32601);
    const { tools } = await client.listTools();
    assert.ok(!tools.some((t) => t.name === 'vision_sample_values'));
  });
});

test('prompts: listed with their arguments, got with them, unknown names refused', BOUNDED, async () => {
  await withVisionSystem({ varnixArgs: ['--prompts'] }, async ({ client }) => {
    assert.deepEqual(client.getServerCapabilities(), { tools: {}, prompts: {} });
    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((p) => [p.name, p.arguments.map((a) => `${a.name}${a.required ? '*' : ''}`)]), [
      ['diagnose_flow', ['flow*', 'node', 'key_contains']],
      ['compare_moments', ['flow*', 'node', 'key_contains']],
      ['check_before_control', ['action*', 'flow']],
    ]);
    for (const prompt of prompts) assert.match(prompt.title, /\p{Script=Han}/u);

    const diagnose = await client.getPrompt({ name: 'diagnose_flow', arguments: { flow: '1', node: '3' } });
    assert.equal(diagnose.messages.length, 1);
    assert.equal(diagnose.messages[0].role, 'user');
    const text = diagnose.messages[0].content.text;
    assert.match(text, /^请按以下步骤诊断流程 1（算子 3）/);
    assert.match(text, /vision_get_image（flow=1，node=3）/);
    assert.match(text, /\nEnglish: diagnose flow 1 \(node 3\)/);
    assert.doesNotMatch(text, /vision_sample_values/);  // not offered without --trends

    const check = await client.getPrompt({ name: 'check_before_control', arguments: { action: 'stop' } });
    assert.match(check.messages[0].content.text, /^在停止全部已使能流程之前/);
    assert.match(check.messages[0].content.text, /vision_stop（flow=0，confirm=true）/);

    for (const [name, args] of [
      ['no_such_prompt', {}],
      ['diagnose_flow', {}],
      ['diagnose_flow', { flow: 'one' }],
      ['compare_moments', { flow: '0' }],
      ['check_before_control', { action: 'write' }],
    ]) {
      await assert.rejects(client.getPrompt({ name, arguments: args }), (e) => e.code === -32602, `${name} ${JSON.stringify(args)}`);
    }
  });
});

test('resources: the snapshot document and a live image, unknown URIs refused', BOUNDED, async () => {
  await withVisionSystem({ varnixArgs: ['--resources', '--exact-numbers'] }, async ({ client }) => {
    assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {} });
    const { resources } = await client.listResources();
    assert.deepEqual(resources.map((r) => [r.uri, r.mimeType]), [['lumetra://snapshot', 'application/json']]);
    const { resourceTemplates } = await client.listResourceTemplates();
    assert.deepEqual(resourceTemplates.map((r) => r.uriTemplate), ['lumetra://image/{flow}/{node}']);

    const snapshot = await client.readResource({ uri: 'lumetra://snapshot' });
    assert.equal(snapshot.contents.length, 1);
    assert.equal(snapshot.contents[0].mimeType, 'application/json');
    const document = JSON.parse(snapshot.contents[0].text);
    assert.equal(document.connected, true);
    assert.equal(document.project, 'Demo');
    // The epoch is random and mostly above 2^53: only its text is exact.
    assert.match(document.epochText, /^[1-9][0-9]*$/);
    assert.equal(BigInt(document.epochText) > 0n, true);
    assert.equal(document.values.find((v) => v.key === 'camera.temperature').value, 36.5);

    const image = await client.readResource({ uri: 'lumetra://image/1/0' });
    assert.equal(image.contents[0].uri, 'lumetra://image/1/0');
    assert.equal(image.contents[0].mimeType, 'image/jpeg');
    const jpeg = Buffer.from(image.contents[0].blob, 'base64');
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);

    for (const uri of ['lumetra://nothing', 'lumetra://image/0/0', 'lumetra://image/1', 'lumetra://image/1/x', 'file:///etc/passwd']) {
      await assert.rejects(client.readResource({ uri }), (e) => e.code === -32002 && e.data?.uri === uri, uri);
    }
    // A view the application does not have: the reading fails with the tool's words.
    await assert.rejects(client.readResource({ uri: 'lumetra://image/9/9' }),
      (e) => e.code === -32603 && /尚未收到流程 9 \/ 算子 9 的图像/.test(e.message));
  });
});

test('trends: a drifting value rises in the series and in the chart, with progress', BOUNDED, async () => {
  await withVisionSystem({
    varnixArgs: ['--trends', '--tool-hints', '--image-format', 'png'],
    simArgs: ['--drift', 'camera.temperature=5'],
  }, async ({ client }) => {
    const { tools } = await client.listTools();
    const tool = tools.find((t) => t.name === 'vision_sample_values');
    assert.ok(tool);
    assert.deepEqual(tool.annotations.readOnlyHint, true);
    assert.ok(tool.outputSchema);

    const progress = [];
    const result = await client.callTool(
      { name: 'vision_sample_values', arguments: { key_contains: 'camera.temperature', seconds: 2, every_ms: 200 } },
      undefined, { onprogress: (p) => progress.push(p), timeout: 60000 });
    assert.equal(result.isError, undefined, JSON.stringify(result).slice(0, 300));
    assert.equal(progress.length, result.structuredContent.taken);
    assert.deepEqual(progress.at(-1), { progress: result.structuredContent.taken, total: 11 });

    const [series] = result.structuredContent.series;
    assert.equal(series.key, 'camera.temperature');
    const values = series.points.filter((p) => p.valid).map((p) => p.value);
    assert.ok(values.length >= 9, JSON.stringify(series));
    assert.ok(values.at(-1) - values[0] > 5, JSON.stringify(values));  // 5 a second for about 2 s
    assert.match(result.content[0].text, /^采样 \d+ 次（2 秒，每 200 ms）；camera\.temperature: min=/);

    const chart = decodePng(Buffer.from(result.content[1].data, 'base64'));
    assert.equal(result.content[1].mimeType, 'image/png');
    assert.deepEqual([chart.width, chart.height], [1200, 675]);
    // The first series is drawn in (31, 119, 180); the plot spans x 110 to 1170.
    const blue = [31, 119, 180];
    const left = meanRowOf(chart, blue, 110, 370);
    const right = meanRowOf(chart, blue, 910, 1170);
    assert.ok(left.count > 50 && right.count > 50, `${left.count} ${right.count}`);
    assert.ok(right.mean < left.mean - 100, `the line rises: ${left.mean} → ${right.mean}`);
  });
});
