// Lines and conditions a careless or hostile client brings: huge and deep lines,
// bytes that are not UTF-8, strings too long for the JSON reader, a standard
// output closed early, and a line that exhausts memory. The server must answer
// every request with its id, in valid UTF-8, and keep serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { runVarnix, freshVisionDir, startSim, varnixPath } from './lib/programs.mjs';

const dir = freshVisionDir();

const result = (id, r) => `{"jsonrpc":"2.0","id":${id},"result":${r}}\n`;
const error = (id, code, message) =>
  `{"jsonrpc":"2.0","id":${id},"error":{"code":${code},"message":"${message}"}}\n`;
const toolText = (id, text, isError) =>
  result(id, `{"content":[{"type":"text","text":"${text}"}]${isError ? ',"isError":true' : ''}}`);
const call = (id, name, args) =>
  JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });

const MiB = 1024 * 1024;
const long = (c, n) => c.repeat(n);

// [name, request line (string or bytes), expected response line]
const CASES = [
  ['10 MiB of "[" is refused, not hoarded', '['.repeat(10 * MiB), error('null', -32700, 'JSON 嵌套过深')],
  ['a stray byte in an id becomes U+FFFD',
    Buffer.concat([Buffer.from('{"id":"a'), Buffer.from([0xff]), Buffer.from('b","method":"ping"}')]),
    result('"a\uFFFDb"', '{}')],
  ['a GBK method name becomes U+FFFD',
    Buffer.concat([Buffer.from('{"id":2,"method":"'), Buffer.from([0xd6, 0xd0]), Buffer.from('"}')]),
    error(2, -32601, '未支持的方法：\uFFFD\uFFFD')],
  ['an id of 4095 bytes', `{"id":"${long('y', 4095)}","method":"ping"}`,
    result(`"${long('y', 4095)}"`, '{}')],
  ['an id of 5000 bytes', `{"id":"${long('x', 5000)}","method":"ping"}`,
    result(`"${long('x', 5000)}"`, '{}')],
  ['an id of 2100 escapes is short enough', `{"id":"${long('\\n', 2100)}","method":"ping"}`,
    result(`"${long('\\n', 2100)}"`, '{}')],
  ['an id of 4096 escapes', `{"id":"${long('\\t', 4096)}","method":"ping"}`,
    result(`"${long('\\t', 4096)}"`, '{}')],
  ['a long method is unsupported', `{"id":3,"method":"${long('m', 5000)}"}`,
    error(3, -32601, `未支持的方法：${long('m', 5000)}`)],
  ['a long tool name is unknown', call(4, long('n', 5000), {}),
    toolText(4, `未知工具：${long('n', 5000)}`, true)],
  ['a long key is an invalid key',
    call(5, 'vision_write_parameter', { key: long('k', 5000), value: 1, confirm: true }),
    toolText(5, '参数 key 或 value 无效。', true)],
  ['a long string elsewhere leaves the request intact',
    `{"id":6,"method":"ping","params":{"note":"${long('z', 9000)}"}}`, result(6, '{}')],
];

test('request lines: huge, deep, not UTF-8, too long for the reader', async () => {
  const input = Buffer.concat(CASES.map(([, line]) => Buffer.concat([Buffer.from(line), Buffer.from('\n')])));
  const { code, stdout } = await runVarnix(['--vision-dir', dir, '--enable-control'], input);
  assert.equal(code, 0);
  const lines = stdout.split(/(?<=\n)/);
  assert.equal(lines.length, CASES.length);
  CASES.forEach(([name, , expected], i) => assert.equal(lines[i], expected, name));
});

test('a key_contains too long for the reader is refused, not taken as no filter', async () => {
  const simDir = freshVisionDir();
  const sim = startSim(simDir);
  try {
    await sim.ready();
    const { stdout } = await runVarnix(['--vision-dir', simDir],
      call(1, 'vision_read_values', { key_contains: long('q', 5000) }) + '\n' +
      call(2, 'vision_read_snapshot', { key_contains: long('q', 5000) }) + '\n');
    const refusal = '参数 key_contains 无效：文本超过 4095 字节。';
    assert.equal(stdout, toolText(1, refusal, true) + toolText(2, refusal, true));
  } finally {
    await sim.stop();
  }
});

// Lines of 10 MiB in the shapes that cost the JSON reader most for each byte. The
// server's peak resident memory after all of them stays below 4 N + 64 MB.
test('peak memory stays proportional to the longest line', async (t) => {
  if (process.env.VARNIX_SANITIZED === '1') {
    t.skip('a sanitizer build keeps freed memory in quarantine');
    return;
  }
  const N = 10 * MiB;
  const filled = (head, item, tail) => head + item.repeat(Math.floor((N - head.length - tail.length) / item.length)) + tail;
  const keys = [];
  for (let i = 0, length = 0; length < N - 64; ++i) {
    keys.push(`"k${i}":0,`);
    length += keys[i].length;
  }
  const lines = [
    '['.repeat(N),
    `{"id":1,"method":"ping","params":{${keys.join('')}"k":0}}`,  // distinct keys
    filled('{"id":2,"method":"ping","params":{"a":[', '0,', '0]}}'),
    filled('{"id":3,"method":"ping","params":{"a":[', '{},', '{}]}}'),
    filled('{"id":4,"method":"ping","params":{"a":[', '"",', '""]}}'),
    filled('{"id":5,"method":"ping","params":{"a":"', 'z', '"}}'),
  ];

  const child = spawn(varnixPath, ['--vision-dir', dir]);
  let answered = 0;
  let out = '';
  const waiters = [];
  child.stdout.on('data', (chunk) => {
    out += chunk;
    answered = out.split('\n').length - 1;
    while (waiters.length && waiters[0].count <= answered) waiters.shift().resolve();
  });
  const answers = (count) => new Promise((resolve) => {
    if (answered >= count) resolve(); else waiters.push({ count, resolve });
  });
  for (const [i, line] of lines.entries()) {
    child.stdin.write(line + '\n');
    await answers(i + 1);
  }
  const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
  child.stdin.end();
  await new Promise((r) => child.on('close', r));
  const peakBytes = Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) * 1024;
  assert.ok(peakBytes < 4 * N + 64 * 1e6, `peak ${(peakBytes / 1e6).toFixed(1)} MB for lines of ${N} bytes`);
  assert.deepEqual(out.split('\n').slice(1, 6).map((l) => JSON.parse(l).id), [1, 2, 3, 4, 5]);
});

test('a line that exhausts memory is answered, and the next one served', async (t) => {
  // 320 MiB of address space: the idle server takes about 190 MiB of it.
  if (spawnSync('prlimit', ['--version']).status !== 0) {
    t.skip('prlimit is not installed');
    return;
  }
  // AddressSanitizer reserves terabytes of shadow address space at start.
  if (process.env.VARNIX_SANITIZED === '1') {
    t.skip('an address-space limit cannot apply to a sanitizer build');
    return;
  }
  const input = `{"id":1,"method":"ping","x":"${long('a', 150 * MiB)}"}\n{"id":2,"method":"ping"}\n`;
  const child = spawn('prlimit', [`--as=${320 * MiB}`, varnixPath, '--vision-dir', dir]);
  const out = [];
  child.stdout.on('data', (chunk) => out.push(chunk));
  child.stdin.on('error', () => {});
  child.stdin.end(input);
  const [code] = await new Promise((r) => child.on('close', (...args) => r(args)));
  assert.equal(code, 0);
  assert.equal(Buffer.concat(out).toString('utf8'),
    error('null', -32603, '内存不足，无法处理此请求') + result(2, '{}'));
});

test('a closed standard output does not end the server', async () => {
  const child = spawn(varnixPath, ['--vision-dir', dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdout.destroy();  // the client stops listening at once
  const closed = new Promise((r) => child.on('close', (code, signal) => r({ code, signal })));
  for (let id = 1; id <= 3; ++id) {
    child.stdin.write(`{"id":${id},"method":"ping"}\n`);
    await new Promise((r) => setTimeout(r, 50));
  }
  child.stdin.end();
  assert.deepEqual(await closed, { code: 0, signal: null });
});
