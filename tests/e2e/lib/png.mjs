// Just enough PNG reading to check what varnix encodes: the signature, the IHDR
// chunk (with its CRC) and the first pixel of the first row.
import { crc32, inflateSync } from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// The chunks of `png` as { type, data }; throws on a bad signature, a chunk that
// runs past the end, a bad CRC, or no IEND at the end.
export function pngChunks(png) {
  if (png.length < 8 || !png.subarray(0, 8).equals(kSignature)) throw new Error('no PNG signature');
  const chunks = [];
  let at = 8;
  while (at < png.length) {
    if (at + 12 > png.length) throw new Error('truncated chunk header');
    const length = png.readUInt32BE(at);
    const end = at + 12 + length;
    if (end > png.length) throw new Error('chunk runs past the end');
    const typeAndData = png.subarray(at + 4, at + 8 + length);
    if ((crc32(typeAndData) >>> 0) !== png.readUInt32BE(at + 8 + length)) throw new Error('bad CRC');
    chunks.push({ type: typeAndData.subarray(0, 4).toString('latin1'), data: typeAndData.subarray(4) });
    at = end;
  }
  if (chunks.length === 0 || chunks[0].type !== 'IHDR') throw new Error('IHDR is not first');
  if (chunks[chunks.length - 1].type !== 'IEND') throw new Error('IEND is not last');
  return chunks;
}

// Width, height, bit depth and colour type from IHDR, and for 8-bit RGBA (RGB)
// the first pixel of the first row as [r, g, b, a] ([r, g, b]): every PNG filter
// leaves the very first pixel as stored, since it has no left or upper neighbour.
export function readPng(png) {
  const chunks = pngChunks(png);
  const ihdr = chunks[0].data;
  const header = {
    width: ihdr.readUInt32BE(0),
    height: ihdr.readUInt32BE(4),
    bitDepth: ihdr[8],
    colourType: ihdr[9],
    interlace: ihdr[12],
  };
  const channels = { 6: 4, 2: 3 }[header.colourType];
  if (header.bitDepth === 8 && channels && header.interlace === 0) {
    const idat = Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data));
    const rows = inflateSync(idat);
    if (rows.length !== header.height * (1 + header.width * channels)) throw new Error('wrong pixel data size');
    header.firstPixel = [...rows.subarray(1, 1 + channels)];
  }
  return header;
}
