// createEditor(): the editor of ROM images, the command-line tool's engine
// compiled to WebAssembly. Under node it loads the single-file module
// (mapgrow-single.cjs) in the calling thread; in a page it runs the module
// in a Web Worker (worker.js), so that long edits of large images leave the
// page free, and every function returns a promise.
//
//   info(bytes, {all, scene, map, header, names}) -> the parsed `info --json`
//   check(bytes, {names})                  -> the parsed `check --json`
//   apply(bytes, plan, {place, grow, names}) -> {rom, report}
//   patch(bytes, plan, {place, grow, names}) -> {bps, report}
//   applyPatch(rom, bps)                   -> {rom, report}
//   room(bytes, {scene, map, header, names, packed}) -> the parsed `room --json`
//                                             (packed: in typed arrays)
//   floor(bytes, {scene, map, header, x, z, actors, variable})
//                                          -> the floor height there, or null
//   sample()                               -> the builder's sample ROM
//   run(args, files)                       -> {status, stdout, stderr, files}
//   crc32(bytes)                           -> the CRC-32 of the bytes
//
// Every function takes {name} too: the ROM's file name, whose extension the
// tool's outputs keep. A refusal rejects with a MapgrowError. In a page the
// bytes may also be a File (or Blob), which the worker reads itself.
// {names} is a names table (its text or its bytes), passed as --names.
import {MapgrowError, makeEditor} from './editor_core.js';

export {MapgrowError};

const kMethods = ['info', 'check', 'apply', 'patch', 'applyPatch', 'room', 'floor', 'sample', 'run', 'crc32', 'usage'];

async function createNodeEditor() {
  const {createRequire} = await import('node:module');
  const require = createRequire(import.meta.url);
  const createMapgrowModule = require('./mapgrow-single.cjs');
  return asPromises(makeEditor(await createMapgrowModule()));
}

// The same calls, each returning a promise, as the worker's do.
function asPromises(editor) {
  const calls = {};
  for (const method of kMethods) calls[method] = async (...args) => editor[method](...args);
  return calls;
}

// The editor in a worker. options.onProgress(text) hears what the worker is
// doing while a call runs.
function createWorkerEditor(options) {
  const worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
  let next = 0;
  const waiting = new Map();
  let readyResolve;
  let readyReject;
  const ready = new Promise((resolve, reject) => {
    readyResolve = resolve;
    readyReject = reject;
  });
  worker.onmessage = ({data}) => {
    if (data.ready) {
      readyResolve();
      return;
    }
    if (data.failed) {
      readyReject(new Error(data.failed));
      return;
    }
    if (data.progress !== undefined) {
      if (options.onProgress) options.onProgress(data.progress);
      return;
    }
    const call = waiting.get(data.id);
    if (!call) return;
    waiting.delete(data.id);
    if (data.error) {
      const error = data.error.mapgrow ? new MapgrowError(data.error.fields, data.error.status, data.error.stderr)
                                       : new Error(data.error.message);
      call.reject(error);
    } else {
      call.resolve(data.result);
    }
  };
  worker.onerror = (event) => {
    const error = new Error(event.message || 'the editor\'s worker failed');
    readyReject(error);
    for (const call of waiting.values()) call.reject(error);
    waiting.clear();
  };
  // The worker keeps its own copy of every image it was given or gave back
  // while the page holds it, so that an image (up to 64 MiB) crosses over
  // once: later calls name it. Each copy is dropped when the page lets go of
  // its image.
  const known = new WeakMap();
  let nextBytes = 0;
  const forget = new FinalizationRegistry((bytesId) => worker.postMessage({forget: bytesId}));
  const remember = (bytes, bytesId) => {
    known.set(bytes, bytesId);
    forget.register(bytes, bytesId);
  };
  const editor = {};
  for (const method of kMethods) {
    editor[method] = async (...args) => {
      await ready;
      const id = ++next;
      const sent = args.map((arg) => {
        const blob = typeof Blob !== 'undefined' && arg instanceof Blob;
        if (!(arg instanceof Uint8Array) && !blob) return arg;
        if (known.has(arg)) return {keptBytes: known.get(arg)};
        const bytesId = ++nextBytes;
        remember(arg, bytesId);
        // A file is read by the worker itself: only its handle crosses.
        return blob ? {newBlob: arg, bytesId} : {newBytes: arg.slice(), bytesId};
      });
      // A copy handed over costs the page less than the same bytes cloned.
      const handed = sent.filter((arg) => arg && arg.newBytes).map((arg) => arg.newBytes.buffer);
      const result = await new Promise((resolve, reject) => {
        waiting.set(id, {resolve, reject});
        worker.postMessage({id, method, args: sent}, handed);
      });
      for (const [key, bytesId] of Object.entries((result && result.keptAs) || {})) remember(result[key], bytesId);
      if (result && result.keptAs) delete result.keptAs;
      return result;
    };
  }
  return ready.then(() => editor);
}

export async function createEditor(options = {}) {
  if (typeof window === 'undefined' && typeof process !== 'undefined' && process.versions && process.versions.node) {
    return createNodeEditor();
  }
  if (options.worker === false) {
    const {default: createMapgrowModule} = await import('./mapgrow.mjs');
    return asPromises(makeEditor(await createMapgrowModule()));
  }
  return createWorkerEditor(options);
}
