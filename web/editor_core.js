// The editor over a loaded web module (mapgrow.mjs or mapgrow-single.cjs):
// every function runs one `mapgrow` command line in process, in a folder of
// the module's file system that holds only that call's files and is removed
// when the call ends, so that no call leaves anything behind.

// A refused or malformed call: the fields of the --json error object (kind,
// message, and for a plan edit and path), and the exit status.
export class MapgrowError extends Error {
  constructor(fields, status, stderr) {
    super(fields.message || stderr || `mapgrow ended with status ${status}`);
    this.name = 'MapgrowError';
    this.kind = fields.kind || 'failed';
    if (fields.edit !== undefined) this.edit = fields.edit;
    if (fields.path !== undefined) this.path = fields.path;
    this.status = status;
    this.stderr = stderr;
  }
}

const kCallFolder = '/call';
// Names a call's files may have: a plain name, no folder.
const kPlainName = /^[^/\0]+$/;

// The extension a file name ends with, for the ROM's name inside the module
// (the tool names its outputs and notes after it).
function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1) : 'z64';
}

function asBytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError(`${what} must be a Uint8Array`);
}

function planText(plan) {
  if (typeof plan === 'string') return plan;
  if (plan && typeof plan === 'object') return JSON.stringify(plan);
  throw new TypeError('the plan must be a plan object or its JSON text');
}

// The most of a plan the tool reads, as the native build: 64 MiB.
export const kMaxPlanBytes = 64 * 1024 * 1024;

// The plan's text as the module reads it (plan.json), refused here, before
// the module holds a byte of it, when it is longer than the native bound.
function planBytes(plan, encoder) {
  const refused = () => new MapgrowError({
    kind: 'usage',
    message: `the plan "plan.json" cannot be read: it holds more than 64 MiB (${kMaxPlanBytes} bytes), the most that is read`,
  }, 2, '');
  const text = planText(plan);
  // Each UTF-16 unit is at least one byte of UTF-8: a text of more units is
  // too large before it is encoded.
  if (text.length > kMaxPlanBytes) throw refused();
  const bytes = encoder.encode(text);
  if (bytes.length > kMaxPlanBytes) throw refused();
  return bytes;
}

// The CRC-32 of patches and of zlib, by table, for the page's own use (the
// key its plans are kept under).
let crcTable = null;
export function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let bit = 0; bit < 8; ++bit) c = c & 1 ? (c >>> 1) ^ 0xEDB88320 : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) crc = (crc >>> 8) ^ crcTable[(crc ^ bytes[i]) & 0xFF];
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

const kKinds = {floor: 0, wall: 1, ceiling: 2};

// A room report in typed arrays: the mesh's triangles (positions x, y, z
// and colours r, g, b, a, three vertices each), the shown polygons (their
// indices, kinds 0 floor 1 wall 2 ceiling, and x, y, z of three vertices
// each); the rest of the report as it is.
export function packedRoom(report) {
  const triangles = (report.mesh && report.mesh.triangles) || [];
  const positions = new Float32Array(triangles.length * 9);
  const colours = new Uint8Array(triangles.length * 12);
  const translucent = new Uint8Array(triangles.length);
  triangles.forEach((triangle, t) => {
    translucent[t] = triangle.translucent ? 1 : 0;
    triangle.vertices.forEach((v, k) => {
      positions.set([v[0], v[1], v[2]], t * 9 + k * 3);
      colours.set([v[3], v[4], v[5], v[6]], t * 12 + k * 4);
    });
  });
  const polygons = (report.collision && report.collision.polygons) || [];
  const indices = new Uint32Array(polygons.length);
  const kinds = new Uint8Array(polygons.length);
  const corners = new Float32Array(polygons.length * 9);
  polygons.forEach((polygon, p) => {
    indices[p] = polygon.index;
    kinds[p] = kKinds[polygon.kind] ?? 1;
    polygon.vertices.forEach((v, k) => corners.set([v[0], v[1], v[2]], p * 9 + k * 3));
  });
  const mesh = {...(report.mesh || {}), triangles: undefined, count: triangles.length, positions, colours, translucent};
  const collision = {...(report.collision || {}), polygons: undefined, count: polygons.length, indices, kinds, corners};
  return {...report, mesh, collision, packed: true};
}

// The faint picture of a mesh's edges seen from above, drawn into Canvas (a
// canvas or an OffscreenCanvas, sized here): the mesh's x-z box scaled to
// at most Pixels on its longer side. False when the box is empty.
export function drawMeshPicture(canvas, mesh, pixels = 1600) {
  const {positions, count, bounds} = mesh;
  if (!bounds || !count) return false;
  const [minX, , minZ] = bounds.min;
  const width = bounds.max[0] - minX;
  const depth = bounds.max[2] - minZ;
  if (width <= 0 || depth <= 0) return false;
  const scale = pixels / Math.max(width, depth);
  canvas.width = Math.max(1, Math.ceil(width * scale));
  canvas.height = Math.max(1, Math.ceil(depth * scale));
  const context = canvas.getContext('2d');
  context.strokeStyle = 'rgba(0, 0, 0, 0.16)';
  context.lineWidth = 1;
  context.beginPath();
  for (let t = 0; t < count; ++t) {
    const o = t * 9;
    context.moveTo((positions[o] - minX) * scale, (positions[o + 2] - minZ) * scale);
    context.lineTo((positions[o + 3] - minX) * scale, (positions[o + 5] - minZ) * scale);
    context.lineTo((positions[o + 6] - minX) * scale, (positions[o + 8] - minZ) * scale);
    context.closePath();
  }
  context.stroke();
  return true;
}

export function makeEditor(Module) {
  const FS = Module.FS;
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  function printed(pointer, size) {
    return size > 0 ? decoder.decode(Module.HEAPU8.subarray(pointer, pointer + size)) : '';
  }

  // The state of each file in the call's folder, to tell which a run wrote.
  function snapshot() {
    const files = new Map();
    for (const name of FS.readdir('.')) {
      if (name === '.' || name === '..') continue;
      const node = FS.lookupPath(name).node;
      if (FS.isFile(node.mode)) {
        files.set(name, {node, contents: node.contents, size: node.usedBytes, time: node.timestamp});
      }
    }
    return files;
  }

  function removeFolder(path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = `${path}/${name}`;
      if (FS.isDir(FS.stat(child).mode)) {
        removeFolder(child);
      } else {
        FS.unlink(child);
      }
    }
    FS.rmdir(path);
  }

  // Runs `mapgrow ARGS...` over FILES (name to bytes) and returns its status,
  // its output and every file it wrote or changed.
  function run(args, files = {}) {
    if (!Array.isArray(args) || args.some((a) => typeof a !== 'string')) {
      throw new TypeError('the arguments must be a list of strings');
    }
    for (const name of Object.keys(files)) {
      if (!kPlainName.test(name) || name === '.' || name === '..') throw new TypeError(`not a plain file name: ${name}`);
    }
    try {
      removeFolder(kCallFolder);
    } catch {
      // nothing left from an earlier call
    }
    FS.mkdir(kCallFolder);
    FS.chdir(kCallFolder);
    const pointers = [];
    try {
      for (const [name, bytes] of Object.entries(files)) FS.writeFile(name, asBytes(bytes, name));
      const before = snapshot();
      const words = ['mapgrow', ...args];
      const argv = Module._malloc(4 * words.length + 4);
      pointers.push(argv);
      words.forEach((word, i) => {
        const size = Module.lengthBytesUTF8(word) + 1;
        const pointer = Module._malloc(size);
        pointers.push(pointer);
        Module.stringToUTF8(word, pointer, size);
        Module.HEAPU32[(argv >> 2) + i] = pointer;
      });
      Module.HEAPU32[(argv >> 2) + words.length] = 0;
      const status = Module._mapgrow_run(words.length, argv);
      const stdout = printed(Module._mapgrow_stdout(), Module._mapgrow_stdout_size());
      const stderr = printed(Module._mapgrow_stderr(), Module._mapgrow_stderr_size());
      Module._mapgrow_release();
      const written = {};
      for (const [name, now] of snapshot()) {
        const then = before.get(name);
        if (then && then.node === now.node && then.contents === now.contents && then.size === now.size &&
            then.time === now.time) {
          continue;
        }
        written[name] = FS.readFile(name);
      }
      return {status, stdout, stderr, files: written};
    } finally {
      for (const pointer of pointers) Module._free(pointer);
      FS.chdir('/');
      removeFolder(kCallFolder);
    }
  }

  // A --json call: its parsed output, or a MapgrowError. Status 1 is a
  // result when Findings allows it (check's findings).
  function runJson(args, files, findings = false) {
    const result = run([...args, '--json'], files);
    let report = null;
    try {
      report = result.stdout ? JSON.parse(result.stdout) : null;
    } catch {
      report = null;
    }
    const failed = result.status !== 0 && !(findings && result.status === 1 && report && !report.error);
    if (failed || !report || report.error) {
      throw new MapgrowError((report && report.error) || {}, result.status, result.stderr);
    }
    // The notes records the run wrote become text; no notes file is kept.
    const notes = [];
    for (const [name, bytes] of Object.entries(result.files)) {
      if (/\.Scene\d+_Map\d+\.dat$/.test(name) || (report.notes_files || []).some((path) => path.endsWith(name))) {
        notes.push(decoder.decode(bytes));
        delete result.files[name];
      }
    }
    if (notes.length) report.notes = notes.join('');
    return {report, files: result.files, stderr: result.stderr};
  }

  function romName(options) {
    return `rom.${extensionOf((options && options.name) || 'rom.z64')}`;
  }

  function placeArgs(options = {}) {
    const args = [];
    if (options.place) args.push('--place', options.place);
    if (options.grow) args.push('--grow');
    return args;
  }

  // --names over the table in options.names (its text, or its bytes), when
  // one is given: the call's files gain it as names.txt.
  function withNames(args, files, options = {}) {
    if (options.names === undefined || options.names === null) return;
    const bytes = typeof options.names === 'string' ? encoder.encode(options.names) : asBytes(options.names, 'the names table');
    args.push('--names', 'names.txt');
    files['names.txt'] = bytes;
  }

  function checkedOutput(files, name) {
    if (!(name in files)) throw new MapgrowError({kind: 'failed', message: `the run wrote no ${name}`}, 0, '');
    return files[name];
  }

  return {
    run,
    crc32: (bytes) => crc32(asBytes(bytes, 'the bytes')),

    // `info` of the whole image (All: every map and header too), or of a
    // scene, a map and a header (options.scene, map, header). Info, check,
    // apply and patch take options.names too: a names table (its text or
    // bytes), passed as --names.
    info(bytes, options = {}) {
      const rom = romName(options);
      const args = ['info', rom];
      if (options.all) {
        args.push('--all');
      } else if (options.scene !== undefined) {
        args.push(String(options.scene));
        if (options.map !== undefined) args.push(String(options.map));
        if (options.header !== undefined) args.push('--header', String(options.header));
      }
      const files = {[rom]: asBytes(bytes, 'the ROM')};
      withNames(args, files, options);
      return runJson(args, files).report;
    },

    check(bytes, options = {}) {
      const rom = romName(options);
      const args = ['check', rom];
      const files = {[rom]: asBytes(bytes, 'the ROM')};
      withNames(args, files, options);
      return runJson(args, files, true).report;
    },

    // The plan made on a copy of the ROM: the edited image, in the input's
    // byte order, and the run's report.
    apply(bytes, plan, options = {}) {
      const rom = romName(options);
      const out = `edited.${extensionOf(rom)}`;
      const args = ['apply', rom, 'plan.json', '--output', out, ...placeArgs(options)];
      const inputs = {[rom]: asBytes(bytes, 'the ROM'), 'plan.json': planBytes(plan, encoder)};
      withNames(args, inputs, options);
      const {report, files} = runJson(args, inputs);
      return {rom: checkedOutput(files, out), report};
    },

    // The plan as a BPS patch against the ROM as given.
    patch(bytes, plan, options = {}) {
      const rom = romName(options);
      const args = ['apply', rom, 'plan.json', '--patch', 'edits.bps', ...placeArgs(options)];
      const inputs = {[rom]: asBytes(bytes, 'the ROM'), 'plan.json': planBytes(plan, encoder)};
      withNames(args, inputs, options);
      const {report, files} = runJson(args, inputs);
      return {bps: checkedOutput(files, 'edits.bps'), report};
    },

    applyPatch(bytes, bps, options = {}) {
      const rom = romName(options);
      const out = `patched.${extensionOf(rom)}`;
      const {report, files} = runJson(['patch', rom, 'in.bps', '--output', out],
                                      {[rom]: asBytes(bytes, 'the ROM'), 'in.bps': asBytes(bps, 'the patch')});
      return {rom: checkedOutput(files, out), report};
    },

    // `room SCENE MAP [--header H] --json`: the header's mesh, its scene's
    // collision (the polygons shown for the map), its actors with the floor
    // under each, and the problems. With options.packed, the same in typed
    // arrays (packedRoom), which cross to the page's thread without a copy.
    room(bytes, options = {}) {
      const rom = romName(options);
      const args = ['room', rom, String(options.scene), String(options.map)];
      if (options.header !== undefined && options.header !== null) args.push('--header', String(options.header));
      const files = {[rom]: asBytes(bytes, 'the ROM')};
      withNames(args, files, options);
      const report = runJson(args, files).report;
      return options.packed ? packedRoom(report) : report;
    },

    // The floor height at (options.x, options.z) for a header, as an edit
    // takes it for a y of floor: the engine's dry run of that edit (a set
    // of the header's first actor, which stays in place, or an add to a
    // header without actors) says the height. Null where there is no floor.
    floor(bytes, options = {}) {
      const rom = romName(options);
      const at = `${options.x},floor,${options.z}`;
      const header = options.header !== undefined && options.header !== null ? ['--header', String(options.header)] : [];
      const place = ['--scene', String(options.scene), '--map', String(options.map), ...header];
      // The variable changes too, so that the set is an edit wherever the
      // actor already stands.
      const args = options.actors > 0
                       ? ['set', rom, ...place, '--actor', '0', '--position', at, '--variable',
                          `0x${((options.variable ^ 1) & 0xFFFF).toString(16)}`, '--dry-run']
                       : ['add', rom, ...place, '--actor', `0,0,${at}`, '--grow', '--dry-run'];
      try {
        const {report} = runJson(args, {[rom]: asBytes(bytes, 'the ROM')});
        const words = JSON.stringify(report);
        const taken = /y (-?\d+) from the floor at \(/.exec(words);
        if (!taken) throw new MapgrowError({kind: 'failed', message: 'the dry run named no floor height'}, 0, '');
        return Number(taken[1]);
      } catch (error) {
        if (error instanceof MapgrowError && /^no floor at /.test(error.message)) return null;
        throw error;
      }
    },

    // The builder's sample, with its rooms (make_sample_rom's default).
    sample() {
      const path = '/sample.z64';
      const pointer = Module._malloc(path.length + 1);
      try {
        Module.stringToUTF8(path, pointer, path.length + 1);
        if (Module._mapgrow_make_sample(pointer) !== 0) {
          throw new MapgrowError({kind: 'failed', message: 'the sample could not be made'}, 1, '');
        }
        return FS.readFile(path);
      } finally {
        Module._free(pointer);
        try {
          FS.unlink(path);
        } catch {
          // not written
        }
      }
    },

    // What the module's file system holds and its memory's size, for tests.
    usage() {
      const entries = FS.readdir('/').filter((name) => name !== '.' && name !== '..').sort();
      return {memory: Module.HEAPU8.buffer.byteLength, heapInUse: Module._mapgrow_heap_in_use(), root: entries};
    },
  };
}
