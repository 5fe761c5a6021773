// The editor's worker: the module and its calls, off the page's thread.
// Messages in: {id, method, args}; out: {ready}, {progress}, and {id,
// result} or {id, error}. The image bytes of a result are handed over, not
// copied.
import createMapgrowModule from './mapgrow.mjs';
import {MapgrowError, makeEditor} from './editor_core.js';

const editorReady = createMapgrowModule().then(makeEditor);
const kProgress = {
  info: 'reading the image', check: 'checking the image', apply: 'replaying the plan over the image',
  patch: 'making the patch', applyPatch: 'applying the patch', run: 'running', usage: 'measuring',
};

function transfers(result) {
  const list = [];
  if (result && typeof result === 'object') {
    for (const key of ['rom', 'bps']) if (result[key] instanceof Uint8Array) list.push(result[key].buffer);
    if (result.files) for (const bytes of Object.values(result.files)) list.push(bytes.buffer);
  }
  return list;
}

self.onmessage = async ({data}) => {
  const editor = await editorReady;
  const {id, method, args} = data;
  try {
    if (!Object.hasOwn(editor, method)) throw new Error(`no such call: ${method}`);
    self.postMessage({progress: kProgress[method] || method});
    const result = editor[method](...args);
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

editorReady.then(() => self.postMessage({ready: true}), (error) => {
  throw error;
});
