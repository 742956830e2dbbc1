// The shared-memory objects that varnix and lumetra-sim open for a vision
// directory. Neither program ever removes them, so the tests do it.
import { realpathSync, rmSync } from 'node:fs';
import { resolve } from 'node:path';

const kFnvOffset = 14695981039346656037n;
const kFnvPrime = 1099511628211n;
const kMask64 = (1n << 64n) - 1n;

// The directory's tag in the objects' names: FNV-1a 64 over the UTF-16 code units
// of the path, with only A-Z folded to lower case, in decimal.
export function directoryTag(path) {
  let hash = kFnvOffset;
  for (let i = 0; i < path.length; ++i) {
    let unit = path.charCodeAt(i);
    if (unit >= 0x41 && unit <= 0x5a) unit += 0x20;
    hash = ((hash ^ BigInt(unit)) * kFnvPrime) & kMask64;
  }
  return hash.toString();
}

// The /dev/shm files behind the two channels of `visionDir`, as the programs name
// them after making the directory absolute and resolving its links.
export function visionObjectPaths(visionDir) {
  let absolute = resolve(visionDir);
  try {
    absolute = realpathSync(absolute);
  } catch {
    // A directory that is gone keeps the name it was given.
  }
  const tag = directoryTag(absolute);
  const uid = process.getuid();
  const paths = [];
  for (const channel of ['VisionSnapshot', 'VisionRequest']) {
    for (const suffix of ['lock', 'data']) {
      paths.push(`/dev/shm/Quorin.1.${uid}.${channel}.${tag}.${suffix}`);
    }
  }
  return paths;
}

// Removes the shared objects of `visionDir`; missing ones are fine.
export function removeVisionObjects(visionDir) {
  for (const path of visionObjectPaths(visionDir)) rmSync(path, { force: true });
}

// Removes the shared objects, then the directory itself.
export function removeVisionDir(visionDir) {
  removeVisionObjects(visionDir);
  rmSync(visionDir, { recursive: true, force: true });
}
