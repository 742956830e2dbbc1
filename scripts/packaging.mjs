// Writes what the release gives hosts and installers besides the archives:
//   bundle-dir  a folder for `mcpb pack`: manifest.json (packaging/mcpb/manifest.json
//               filled in), icon.png and the program as its entry point
//   server-json the official MCP registry's entry for the bundles (their release
//               URLs and SHA-256)
//   winget      the winget manifest set (version, installer, default locale) for
//               the Windows zip, a portable command `varnix`
//   icon        the bundle's icon alone
// scripts/release.sh runs it on the real programs; the tests run it on stand-ins.
// Who publishes (repository, registry name, winget identifier) comes from
// packaging/publisher.json.
//
// Usage:
//   node scripts/packaging.mjs bundle-dir --platform windows|linux --version V --program FILE --out DIR
//   node scripts/packaging.mjs server-json --version V --bundle FILE [--bundle FILE] --out FILE
//   node scripts/packaging.mjs winget --version V --zip FILE --out DIR
//   node scripts/packaging.mjs icon --out FILE
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const publisher = JSON.parse(readFileSync(join(root, 'packaging/publisher.json'), 'utf8'));

// The bundle's platforms as `compatibility.platforms` names them, and the
// program each one starts.
const kPlatforms = {
  windows: { platform: 'win32', entryPoint: 'varnix.exe' },
  linux: { platform: 'linux', entryPoint: 'varnix' },
};

export const kServerSchema = 'https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json';
export const kWingetManifestVersion = '1.10.0';

function fail(message) {
  console.error(`packaging.mjs: ${message}`);
  process.exit(2);
}

function sha256(file) {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

// Where a release asset is downloaded from: the repository's release of tag vVERSION.
export function releaseUrl(version, file) {
  return `${publisher.repository}/releases/download/v${version}/${basename(file)}`;
}

// A 512×512 RGBA PNG: a lens (white ring and pupil) on a dark teal rounded square.
export function iconPng() {
  const size = 512;
  const rows = [];
  for (let y = 0; y < size; ++y) {
    const row = Buffer.alloc(1 + size * 4);  // filter byte 0: the row as it is
    for (let x = 0; x < size; ++x) {
      const cx = x + 0.5 - size / 2;
      const cy = y + 0.5 - size / 2;
      const r = Math.hypot(cx, cy);
      // Rounded square: corners of radius 80 cut away.
      const qx = Math.max(Math.abs(cx) - (size / 2 - 80), 0);
      const qy = Math.max(Math.abs(cy) - (size / 2 - 80), 0);
      const inside = Math.hypot(qx, qy) <= 80;
      let pixel = [0, 0, 0, 0];
      if (inside) pixel = [16, 78, 92, 255];
      if (inside && r >= 140 && r <= 184) pixel = [240, 248, 250, 255];
      if (inside && r <= 68) pixel = [240, 248, 250, 255];
      row.set(pixel, 1 + x * 4);
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const typeAndData = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typeAndData) >>> 0);
    return Buffer.concat([length, typeAndData, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// packaging/mcpb/manifest.json with the version, the publisher and the platform's entry point.
export function bundleManifest(platformName, version) {
  const target = kPlatforms[platformName];
  if (!target) fail(`no platform "${platformName}" (windows or linux)`);
  const template = readFileSync(join(root, 'packaging/mcpb/manifest.json'), 'utf8');
  const manifest = JSON.parse(template);
  const fill = (text) => text
    .replaceAll('@VERSION@', version)
    .replaceAll('@PUBLISHER@', publisher.publisher)
    .replaceAll('@REPOSITORY@', publisher.repository)
    .replaceAll('@ENTRY_POINT@', target.entryPoint)
    .replaceAll('@PLATFORM@', target.platform);
  return JSON.parse(fill(JSON.stringify(manifest)));
}

function writeBundleDir({ platform, version, program, out }) {
  const manifest = bundleManifest(platform, version);
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'manifest.json'), JSON.stringify(manifest, null, 2) + '\n');
  writeFileSync(join(out, 'icon.png'), iconPng());
  const entry = join(out, manifest.server.entry_point);
  copyFileSync(program, entry);
  chmodSync(entry, 0o755);  // `mcpb pack` keeps the mode in the archive
}

// The official MCP registry's server.json: one mcpb package per bundle.
export function serverJson(version, bundles) {
  return {
    $schema: kServerSchema,
    name: publisher.registryName,
    title: 'varnix (Lumetra)',
    description: 'Reads a local Lumetra machine-vision application; control only when enabled.',
    repository: { url: publisher.repository, source: 'github' },
    version,
    packages: bundles.map((bundle) => ({
      registryType: 'mcpb',
      identifier: releaseUrl(version, bundle),
      version,
      fileSha256: sha256(bundle),
      transport: { type: 'stdio' },
    })),
  };
}

// YAML for the few plain values winget manifests hold: single-quoted where a
// value could read as something else.
function yamlValue(value) {
  return /^[A-Za-z0-9._\-\/:\\]+$/.test(value) && !/^[0-9.]+$/.test(value)
    ? value
    : `'${value.replaceAll("'", "''")}'`;
}

function yamlDocument(schemaKind, lines) {
  return `# yaml-language-server: $schema=https://aka.ms/winget-manifest.${schemaKind}.${kWingetManifestVersion}.schema.json\n` +
    lines.join('\n') + '\n';
}

// The three files of a winget manifest set, by file name.
export function wingetManifests(version, zip) {
  const id = publisher.wingetIdentifier;
  const folder = basename(zip).replace(/\.zip$/, '');
  const head = [`PackageIdentifier: ${yamlValue(id)}`, `PackageVersion: ${yamlValue(version)}`];
  return {
    [`${id}.yaml`]: yamlDocument('version', [
      ...head,
      'DefaultLocale: en-US',
      'ManifestType: version',
      `ManifestVersion: ${kWingetManifestVersion}`,
    ]),
    [`${id}.installer.yaml`]: yamlDocument('installer', [
      ...head,
      'InstallerType: zip',
      'NestedInstallerType: portable',
      'NestedInstallerFiles:',
      `- RelativeFilePath: ${yamlValue(`${folder}\\varnix.exe`)}`,
      '  PortableCommandAlias: varnix',
      'Installers:',
      '- Architecture: x64',
      `  InstallerUrl: ${yamlValue(releaseUrl(version, zip))}`,
      `  InstallerSha256: ${sha256(zip).toUpperCase()}`,
      'ManifestType: installer',
      `ManifestVersion: ${kWingetManifestVersion}`,
    ]),
    [`${id}.locale.en-US.yaml`]: yamlDocument('defaultLocale', [
      ...head,
      'PackageLocale: en-US',
      `Publisher: ${yamlValue(publisher.publisher)}`,
      'PackageName: varnix',
      `PackageUrl: ${yamlValue(publisher.repository)}`,
      `License: ${yamlValue(publisher.license)}`,
      `ShortDescription: ${yamlValue('MCP server between an AI assistant and the local Lumetra vision application')}`,
      'Moniker: varnix',
      'ManifestType: defaultLocale',
      `ManifestVersion: ${kWingetManifestVersion}`,
    ]),
  };
}

function parseArguments(args) {
  const options = { bundle: [] };
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i].replace(/^--/, '');
    if (!args[i].startsWith('--') || i + 1 >= args.length) fail(`"${args[i]}" needs a value`);
    if (name === 'bundle') options.bundle.push(args[i + 1]);
    else options[name] = args[i + 1];
  }
  return options;
}

function need(options, ...names) {
  for (const name of names) if (!options[name]) fail(`--${name} is missing`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [command, ...rest] = process.argv.slice(2);
  const options = parseArguments(rest);
  if (options.version && !/^[0-9]+\.[0-9]+\.[0-9]+$/.test(options.version)) {
    fail(`version "${options.version}" is not MAJOR.MINOR.PATCH`);
  }
  switch (command) {
    case 'bundle-dir':
      need(options, 'platform', 'version', 'program', 'out');
      writeBundleDir(options);
      break;
    case 'server-json':
      need(options, 'version', 'out');
      if (options.bundle.length === 0) fail('--bundle is missing');
      writeFileSync(options.out, JSON.stringify(serverJson(options.version, options.bundle), null, 2) + '\n');
      break;
    case 'winget': {
      need(options, 'version', 'zip', 'out');
      mkdirSync(options.out, { recursive: true });
      const files = wingetManifests(options.version, options.zip);
      for (const [name, text] of Object.entries(files)) writeFileSync(join(options.out, name), text);
      break;
    }
    case 'icon':
      need(options, 'out');
      writeFileSync(options.out, iconPng());
      break;
    default:
      fail('say bundle-dir, server-json, winget or icon');
  }
}
