// The editor's worker: the module and its calls, off the page's thread.
// Messages in: {id, method, args}; out: {ready}, {progress}, and {id,
// result} or {id, error}. The image bytes of a result are handed over, not
// copied.
import createMapgrowModule from './mapgrow.mjs';
import {MapgrowError, drawMeshPicture, makeEditor} from './editor_core.js';

const editorReady = createMapgrowModule().then(makeEditor);
const kProgress = {
  info: 'reading the image', check: 'checking the image', apply: 'replaying the plan over the image',
  patch: 'making the patch', applyPatch: 'applying the patch', run: 'running', crc32: 'reading the image',
  usage: 'measuring', room: 'reading the room', floor: 'finding the floor', sample: 'making the sample',
};

// Meshes of more triangles than this come with a picture (editor.room).
const kPictureFrom = 2500;

function transfers(result) {
  const list = [];
  if (result instanceof Uint8Array) return [result.buffer];
  if (result && result.packed) {
    for (const part of [result.mesh, result.collision]) {
      for (const value of Object.values(part)) if (ArrayBuffer.isView(value)) list.push(value.buffer);
    }
    return list;
  }
  if (result && typeof result === 'object') {
    for (const key of ['rom', 'bps']) if (result[key] instanceof Uint8Array) list.push(result[key].buffer);
    if (result.files) for (const bytes of Object.values(result.files)) list.push(bytes.buffer);
  }
  return list;
}

// The images the page holds, by the number it gave them: each crosses over
// once. Images handed back are numbered here, from the far end of the range.
const kept = new Map();
let nextKept = 0;

async function argument(arg) {
  if (arg && arg.newBytes instanceof Uint8Array) {
    kept.set(arg.bytesId, arg.newBytes);
    return arg.newBytes;
  }
  if (arg && arg.newBlob instanceof Blob) {
    const bytes = new Uint8Array(await arg.newBlob.arrayBuffer());
    kept.set(arg.bytesId, bytes);
    return bytes;
  }
  if (arg && arg.keptBytes !== undefined) {
    if (!kept.has(arg.keptBytes)) throw new Error('the image was let go of');
    return kept.get(arg.keptBytes);
  }
  return arg;
}

self.onmessage = async ({data}) => {
  if (data.forget !== undefined) {
    kept.delete(data.forget);
    return;
  }
  const editor = await editorReady;
  const {id, method} = data;
  try {
    if (!Object.hasOwn(editor, method)) throw new Error(`no such call: ${method}`);
    self.postMessage({progress: kProgress[method] || method});
    const args = await Promise.all(data.args.map(argument));
    const result = editor[method](...args);
    if (method === 'room' && result && result.packed) {
      // A big mesh's picture from above is drawn here, off the page's
      // thread: the page places it under the polygons.
      const canvas = new OffscreenCanvas(1, 1);
      if (result.mesh.count > kPictureFrom && drawMeshPicture(canvas, result.mesh)) {
        result.mesh.picture = await canvas.convertToBlob();
      }
    }
    if (result && result.rom instanceof Uint8Array) {
      // The page will pass the image back (to read it, to check it): the
      // worker's copy is made here, off the page's thread.
      const bytesId = -(++nextKept);
      kept.set(bytesId, result.rom.slice());
      result.keptAs = {rom: bytesId};
    }
    self.postMessage({progress: ''});
    self.postMessage({id, result}, transfers(result));
  } catch (error) {
    self.postMessage({progress: ''});
    const fields = error instanceof MapgrowError
                       ? {mapgrow: true, status: error.status, stderr: error.stderr,
                          fields: {kind: error.kind, message: error.message, edit: error.edit, path: error.path}}
                       : {message: String(error && error.message || error)};
    self.postMessage({id, error: fields});
  }
};

editorReady.then(() => self.postMessage({ready: true}),
                 (error) => self.postMessage({failed: `the module did not load: ${error && error.message || error}`}));
