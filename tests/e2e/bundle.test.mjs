// What the release gives hosts and installers besides the archives, written by
// scripts/packaging.mjs around stand-in programs: the .mcpb bundle (validated and
// packed by the pinned bundle tool), the settings a host fills into its arguments
// and what varnix then makes of them, the MCP registry's server.json and the
// winget manifest set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { getMcpConfigForManifest } from '@anthropic-ai/mcpb';
import { freshVisionDir, startSim, varnixPath } from './lib/programs.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';
import { readPng } from './lib/png.mjs';

const BOUNDED = { timeout: 120000 };
const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const packaging = join(root, 'scripts/packaging.mjs');
const mcpb = join(here, 'node_modules/@anthropic-ai/mcpb/dist/cli/cli.js');
const version = /project\(varnix VERSION ([0-9.]+)/.exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'))[1];
const publisher = JSON.parse(readFileSync(join(root, 'packaging/publisher.json'), 'utf8'));

const scratch = mkdtempSync(join(tmpdir(), 'varnix-bundle-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return { code: result.status, stdout: result.stdout, stderr: result.stderr };
}

function node(args) {
  return run(process.execPath, args);
}

// A bundle folder for `platform` around `program`, packed, and unpacked again
// (once per platform and program: packing a real program takes a while).
const packed = new Map();
function packBundle(platform, program) {
  const key = `${platform} ${program}`;
  if (!packed.has(key)) packed.set(key, packBundleNow(platform, program));
  return packed.get(key);
}

function packBundleNow(platform, program) {
  const dir = join(scratch, `${platform}-bundle`);
  const made = node([packaging, 'bundle-dir', '--platform', platform, '--version', version,
    '--program', program, '--out', dir]);
  assert.equal(made.code, 0, made.stderr);
  const validated = node([mcpb, 'validate', join(dir, 'manifest.json')]);
  assert.equal(validated.code, 0, validated.stdout + validated.stderr);
  assert.match(validated.stdout, /Manifest schema validation passes!/);
  assert.doesNotMatch(validated.stdout + validated.stderr, /ERROR/);
  const file = join(scratch, `varnix-${version}-${platform}-x64.mcpb`);
  const pack = node([mcpb, 'pack', dir, file]);
  assert.equal(pack.code, 0, pack.stdout + pack.stderr);
  const unpacked = join(scratch, `${platform}-unpacked`);
  const opened = node([mcpb, 'unpack', file, unpacked]);
  assert.equal(opened.code, 0, opened.stdout + opened.stderr);
  return { dir, file, unpacked, manifest: JSON.parse(readFileSync(join(unpacked, 'manifest.json'), 'utf8')) };
}

const ARGS = [
  '--vision-dir', '${user_config.vision_dir}',
  '--recommended',
  '--enable-control=${user_config.enable_control}',
  '--audit-log=${user_config.audit_log}',
  '--human-approval', 'preferred',
];

test('the bundles pass the bundle tool, pack and unpack to what was staged', BOUNDED, () => {
  const standIn = join(scratch, 'stand-in.exe');
  writeFileSync(standIn, 'MZ stand-in for the cross-built varnix.exe\n');
  const cases = [
    { platform: 'windows', program: standIn, entry: 'varnix.exe', platforms: ['win32'] },
    { platform: 'linux', program: varnixPath, entry: 'varnix', platforms: ['linux'] },
  ];
  for (const c of cases) {
    const { dir, unpacked, manifest } = packBundle(c.platform, c.program);
    assert.deepEqual(readdirSync(unpacked).sort(), ['icon.png', 'manifest.json', c.entry].sort(), c.platform);
    for (const name of ['icon.png', 'manifest.json', c.entry]) {
      assert.ok(readFileSync(join(unpacked, name)).equals(readFileSync(join(dir, name))), `${c.platform}: ${name}`);
    }
    assert.ok(readFileSync(join(unpacked, c.entry)).equals(readFileSync(c.program)), c.platform);
    assert.equal(statSync(join(unpacked, c.entry)).mode & 0o777, 0o755, c.platform);

    assert.equal(manifest.manifest_version, '0.3');
    assert.equal(manifest.name, 'varnix');
    assert.equal(manifest.version, version);
    assert.equal(manifest.author.name, publisher.publisher);
    assert.equal(manifest.icon, 'icon.png');
    assert.deepEqual(manifest.server, {
      type: 'binary',
      entry_point: c.entry,
      mcp_config: { command: '${__dirname}/' + c.entry, args: ARGS },
    });
    assert.deepEqual(manifest.compatibility, { platforms: c.platforms });
    assert.deepEqual(Object.keys(manifest.user_config), ['vision_dir', 'enable_control', 'audit_log']);
    const { vision_dir: dirChoice, enable_control: control, audit_log: audit } = manifest.user_config;
    assert.deepEqual([dirChoice.type, dirChoice.required, dirChoice.default], ['directory', true, undefined]);
    assert.deepEqual([control.type, control.required, control.default], ['boolean', undefined, false]);
    // An empty default, so that an unset audit file is filled in as "--audit-log=",
    // not left as the literal "${user_config.audit_log}".
    assert.deepEqual([audit.type, audit.required, audit.default], ['file', undefined, '']);
    // The tools varnix lists with the bundle's --recommended.
    assert.deepEqual(manifest.tools.map((t) => t.name), [
      'vision_status', 'vision_list_flows', 'vision_read_values', 'vision_sample_values',
      'vision_read_snapshot',
      'vision_get_image', 'vision_run_once', 'vision_start', 'vision_stop', 'vision_write_parameter',
    ]);
  }
  const icon = readPng(readFileSync(join(scratch, 'linux-unpacked', 'icon.png')));
  assert.deepEqual([icon.width, icon.height], [512, 512]);
});

// The host's side of the manifest (the bundle tool's own substitution, as
// Claude Desktop runs it) for each settings choice, the exact command line, and
// what varnix says of it.
test('each settings choice gives the exact arguments, and varnix --check reports them', BOUNDED, async () => {
  const { unpacked, manifest } = packBundle('linux', varnixPath);
  const program = join(unpacked, 'varnix');
  const visionDir = freshVisionDir();
  const spacedDir = join(visionDir, '线体 A (1)');
  mkdirSync(spacedDir);
  const auditFile = join(scratch, '审计 log.jsonl');
  const sim = startSim(visionDir);
  const spacedSim = startSim(spacedDir);
  const systemDirs = { HOME: '/home/x', DATA: '/data', DOCUMENTS: '/docs', DOWNLOADS: '/dl', DESKTOP: '/desk' };
  try {
    await sim.ready();
    await spacedSim.ready();
    const rows = [
      {
        name: 'only the directory: control off, no audit log',
        config: { vision_dir: visionDir },
        args: ['--vision-dir', visionDir, '--recommended', '--enable-control=false', '--audit-log=',
          '--human-approval', 'preferred'],
        code: 0,
        reports: [`vision directory: ${visionDir}`],
        absent: ['audit log:'],
      },
      {
        name: 'control on with an audit file',
        config: { vision_dir: visionDir, enable_control: true, audit_log: auditFile },
        args: ['--vision-dir', visionDir, '--recommended', '--enable-control=true', `--audit-log=${auditFile}`,
          '--human-approval', 'preferred'],
        code: 0,
        reports: [`vision directory: ${visionDir}`, `audit log: ${auditFile}: writable (made now, open to this user only)`],
        absent: [],
      },
      {
        name: 'an audit file with control off is still checked',
        config: { vision_dir: spacedDir, enable_control: false, audit_log: auditFile },
        args: ['--vision-dir', spacedDir, '--recommended', '--enable-control=false', `--audit-log=${auditFile}`,
          '--human-approval', 'preferred'],
        code: 0,
        reports: [`vision directory: ${spacedDir}`, `audit log: ${auditFile}: writable`],
        absent: [],
      },
      {
        name: 'control on without an audit file is refused at start',
        config: { vision_dir: visionDir, enable_control: true },
        args: ['--vision-dir', visionDir, '--recommended', '--enable-control=true', '--audit-log=',
          '--human-approval', 'preferred'],
        code: 2,
        stderr: 'varnix: 已开启控制，但 --audit-log= 为空：开启控制时须给出审计日志文件\n',
      },
      {
        name: 'control on with an audit file left empty is refused at start',
        config: { vision_dir: visionDir, enable_control: true, audit_log: '' },
        args: ['--vision-dir', visionDir, '--recommended', '--enable-control=true', '--audit-log=',
          '--human-approval', 'preferred'],
        code: 2,
        stderr: 'varnix: 已开启控制，但 --audit-log= 为空：开启控制时须给出审计日志文件\n',
      },
    ];
    for (const row of rows) {
      const config = await getMcpConfigForManifest({
        manifest, extensionPath: unpacked, systemDirs, userConfig: row.config, pathSeparator: '/',
      });
      assert.equal(config.command, program, row.name);
      assert.deepEqual(config.args, row.args, row.name);
      const fromBundle = run(config.command, [...config.args, '--check']);
      assert.equal(fromBundle.code, row.code, `${row.name}: ${fromBundle.stdout}${fromBundle.stderr}`);
      if (row.code === 0) {
        // Every option the bundle passes is one varnix knows: no warning.
        assert.equal(fromBundle.stderr, '', row.name);
        const lines = fromBundle.stdout.split('\n').map((line) => line.replace(/ {2,}/g, ' '));
        for (const report of row.reports) {
          assert.ok(lines.some((line) => line.startsWith(report)), `${row.name}: ${report} in\n${fromBundle.stdout}`);
        }
        for (const report of row.absent) {
          assert.ok(!lines.some((line) => line.startsWith(report)), `${row.name}: no ${report}`);
        }
        assert.match(fromBundle.stdout, /application: +answers/, row.name);
      } else {
        assert.equal(fromBundle.stderr, row.stderr, row.name);
        assert.equal(fromBundle.stdout, '', row.name);
      }
    }
    // Without the required directory the host does not start varnix at all.
    const missing = await getMcpConfigForManifest({
      manifest, extensionPath: unpacked, systemDirs, userConfig: { enable_control: false }, pathSeparator: '/',
    });
    assert.equal(missing, undefined);
  } finally {
    await sim.stop();
    await spacedSim.stop();
    removeVisionDir(spacedDir);
    removeVisionDir(visionDir);
  }
});

// Known bytes and their SHA-256, worked out by hand (the FIPS 180-2 example "abc").
const ABC_SHA256 = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';

test('server.json for the MCP registry lists each bundle by release URL and SHA-256', () => {
  const windows = join(scratch, `varnix-${version}-windows-x64.mcpb`);
  const linux = join(scratch, 'registry', `varnix-${version}-linux-x64.mcpb`);
  mkdirSync(dirname(linux), { recursive: true });
  writeFileSync(windows, 'abc');
  writeFileSync(linux, '');
  const out = join(scratch, 'server.json');
  const made = node([packaging, 'server-json', '--version', version, '--bundle', windows, '--bundle', linux, '--out', out]);
  assert.equal(made.code, 0, made.stderr);
  const server = JSON.parse(readFileSync(out, 'utf8'));
  assert.equal(server.$schema, 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json');
  assert.equal(server.name, publisher.registryName);
  // The registry's rules: one slash, a reverse-DNS namespace, a short description.
  assert.match(server.name, /^[a-z0-9]+(\.[a-zA-Z0-9-]+)+\/[a-zA-Z0-9][a-zA-Z0-9._-]*[a-zA-Z0-9]$/);
  assert.ok(server.description.length >= 1 && server.description.length <= 100, server.description);
  assert.equal(server.version, version);
  assert.deepEqual(server.repository, { url: publisher.repository, source: 'github' });
  const release = `${publisher.repository}/releases/download/v${version}`;
  assert.deepEqual(server.packages, [
    {
      registryType: 'mcpb',
      identifier: `${release}/varnix-${version}-windows-x64.mcpb`,
      version,
      fileSha256: ABC_SHA256,
      transport: { type: 'stdio' },
    },
    {
      registryType: 'mcpb',
      identifier: `${release}/varnix-${version}-linux-x64.mcpb`,
      version,
      fileSha256: 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855',
      transport: { type: 'stdio' },
    },
  ]);
  for (const p of server.packages) assert.match(p.identifier, /mcp/);  // the registry asks for it
});

// The few YAML forms the manifests use: "Key: value" at the top, "- Key: value"
// and "  Key: value" in a one-item list; quoted values unquoted.
function readYaml(text) {
  const top = {};
  let list = null;
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const item = /^(- |  )?([A-Za-z0-9]+):(?: (.*))?$/.exec(line);
    assert.ok(item, `not a manifest line: ${line}`);
    let value = item[3];
    if (value?.startsWith("'")) value = value.slice(1, -1).replaceAll("''", "'");
    if (item[1] === '- ') {
      list.push({ [item[2]]: value });
    } else if (item[1] === '  ') {
      list[list.length - 1][item[2]] = value;
    } else if (value === undefined) {
      list = top[item[2]] = [];
    } else {
      top[item[2]] = value;
    }
  }
  return top;
}

test('the winget manifest set installs the Windows zip as the portable command varnix', () => {
  const zip = join(scratch, `varnix-${version}-windows-x64.zip`);
  writeFileSync(zip, 'abc');
  const out = join(scratch, 'winget');
  const made = node([packaging, 'winget', '--version', version, '--zip', zip, '--out', out]);
  assert.equal(made.code, 0, made.stderr);
  const id = publisher.wingetIdentifier;
  assert.deepEqual(readdirSync(out).sort(), [`${id}.installer.yaml`, `${id}.locale.en-US.yaml`, `${id}.yaml`]);
  const read = (name) => readYaml(readFileSync(join(out, name), 'utf8'));
  const head = { PackageIdentifier: id, PackageVersion: version };
  assert.deepEqual(read(`${id}.yaml`), {
    ...head, DefaultLocale: 'en-US', ManifestType: 'version', ManifestVersion: '1.10.0',
  });
  assert.deepEqual(read(`${id}.installer.yaml`), {
    ...head,
    InstallerType: 'zip',
    NestedInstallerType: 'portable',
    NestedInstallerFiles: [{ RelativeFilePath: `varnix-${version}-windows-x64\\varnix.exe`, PortableCommandAlias: 'varnix' }],
    Installers: [{
      Architecture: 'x64',
      InstallerUrl: `${publisher.repository}/releases/download/v${version}/varnix-${version}-windows-x64.zip`,
      InstallerSha256: ABC_SHA256.toUpperCase(),
    }],
    ManifestType: 'installer',
    ManifestVersion: '1.10.0',
  });
  const locale = read(`${id}.locale.en-US.yaml`);
  assert.deepEqual(
    [locale.PackageIdentifier, locale.PackageVersion, locale.PackageLocale, locale.Publisher, locale.PackageName,
      locale.License, locale.ManifestType, locale.ManifestVersion],
    [id, version, 'en-US', publisher.publisher, 'varnix', publisher.license, 'defaultLocale', '1.10.0']);
  assert.ok(locale.ShortDescription.length >= 3 && locale.ShortDescription.length <= 256);
  // The identifier as winget requires it: publisher and package, dotted.
  assert.match(id, /^[^.\s\\/:*?"<>|]{1,32}(\.[^.\s\\/:*?"<>|]{1,32}){1,7}$/);
});
