// The page: open a ROM, browse its maps, see and move its actors, build a
// plan of edits, download the edited ROM, a patch or the plan. The edited
// image is always the plan applied to the ROM as it was opened; the engine
// runs in a worker (editor.js).
import {createEditor} from './editor.js';

const $ = (id) => document.getElementById(id);
const kExtensions = {'big-endian': 'z64', 'byte-swapped': 'v64', 'little-endian': 'n64'};

const state = {
  original: null,  // the file opened
  name: '',        // their file name
  key: '',         // localStorage key: CRC-32 and size of the ROM opened
  plan: {edits: []},
  image: null,     // apply(original, plan), or the original for no edits
  info: null,      // info --all of the image
  scene: null, map: null, header: null, actor: null,
  patched: null,
};

let editor;
let busy = 0;

function showProgress(text) {
  $('progress').hidden = !text && busy === 0;
  $('progress-text').textContent = text || (busy ? 'working' : '');
}

async function work(what, job) {
  ++busy;
  showProgress(what);
  document.body.dataset.busy = '1';
  try {
    return await job();
  } finally {
    if (--busy === 0) delete document.body.dataset.busy;
    showProgress('');
  }
}

function showError(text) {
  $('error').hidden = !text;
  $('error').textContent = text || '';
}

const hex = (n, digits = 4) => `0x${(n >>> 0).toString(16).toUpperCase().padStart(digits, '0')}`;
const size = (n) => `${hex(n, 1)} bytes (${(n / 1048576).toFixed(1)} MiB)`;
const baseName = (name) => name.replace(/\.[^.]*$/, '') || name;
const extension = (name, order) => (/\.([^.]+)$/.exec(name) || [])[1] || kExtensions[order] || 'z64';

function summaryLine(info) {
  const parts = [size(info.image_size), info.byte_order, info.compressed ? 'compressed' : 'not compressed',
                 info.checksum ? (info.checksum.matches ? 'checksum matches' : 'checksum does not match') : 'no checksum',
                 info.free_bytes === null ? 'no free space found' : `${hex(info.free_bytes, 1)} bytes free`];
  return `${state.name}: ${parts.join(' · ')}`;
}

// ------------------------------------------------------------------ opening

async function openRom(file) {
  showError('');
  delete document.body.dataset.rom;
  await work('reading the image', async () => {
    // The file itself goes to the editor, which reads it off this thread.
    const bytes = file;
    let info;
    try {
      info = await editor.info(bytes, {all: true, name: file.name});
    } catch (error) {
      showError(error.message);
      return;
    }
    state.original = bytes;
    state.name = file.name;
    state.key = `mapgrow-plan:${hex(await editor.crc32(bytes), 8)}:${bytes.size}`;
    state.plan = {edits: []};
    state.image = bytes;
    state.info = info;
    state.patched = null;
    $('patched').hidden = true;
    $('summary').textContent = summaryLine(info);
    $('editor').hidden = false;
    $('patch-file').disabled = false;
    offerKeptPlan();
    fillScenes();
    showPlan();
    document.body.dataset.rom = '1';
  });
}

function offerKeptPlan() {
  const kept = localStorage.getItem(state.key);
  let plan = null;
  try {
    plan = kept ? JSON.parse(kept) : null;
  } catch {
    plan = null;
  }
  const count = plan && Array.isArray(plan.edits) ? plan.edits.length : 0;
  $('offer').hidden = count === 0;
  if (count === 0) return;
  $('offer-text').textContent = `A plan of ${count} edit${count === 1 ? '' : 's'} was kept for this ROM.`;
  $('offer-restore').onclick = async () => {
    $('offer').hidden = true;
    await tryPlan(plan);
  };
  $('offer-discard').onclick = () => {
    $('offer').hidden = true;
    localStorage.removeItem(state.key);
  };
}

// ------------------------------------------------------------------ the plan

function showPlan() {
  $('plan').value = JSON.stringify(state.plan, null, 1);
  $('undo').disabled = state.plan.edits.length === 0;
}

// Makes Plan the page's plan when the engine takes it; otherwise shows why
// and keeps the plan as it was.
async function tryPlan(plan) {
  showError('');
  return work('replaying the plan over the image', async () => {
    try {
      let image = state.original;
      if (plan.edits.length > 0) image = (await editor.apply(state.original, plan, {name: state.name})).rom;
      const info = await editor.info(image, {all: true, name: state.name});
      state.plan = plan;
      state.image = image;
      state.info = info;
      if (plan.edits.length) {
        localStorage.setItem(state.key, JSON.stringify(plan));
      } else {
        localStorage.removeItem(state.key);
      }
      $('summary').textContent = summaryLine(info);
      showPlan();
      refresh();
      return true;
    } catch (error) {
      showError(error.message);
      showPlan();
      return false;
    }
  });
}

function addEdit(edit) {
  return tryPlan({...state.plan, edits: [...state.plan.edits, edit]});
}

function where() {
  return {scene: state.scene, map: state.map, header: state.header};
}

function triple(text, what) {
  const parts = text.split(',').map((part) => part.trim());
  if (parts.length !== 3 || parts.some((part) => !/^-?\d+$/.test(part))) {
    throw new Error(`${what}: three whole numbers separated by commas`);
  }
  return parts.map(Number);
}

// ------------------------------------------------------------------ browsing

function option(select, value, text) {
  const item = document.createElement('option');
  item.value = String(value);
  item.textContent = text;
  select.append(item);
}

function scenesWithMaps() {
  return state.info.scenes.filter((scene) => scene.maps && scene.maps.length > 0);
}

function fillScenes() {
  const select = $('scene');
  select.replaceChildren();
  for (const scene of scenesWithMaps()) option(select, scene.scene, `scene ${scene.scene} (${scene.maps.length} maps)`);
  state.scene = scenesWithMaps().length ? scenesWithMaps()[0].scene : null;
  state.map = null;
  refresh();
}

function currentScene() {
  return state.info.scenes.find((scene) => scene.scene === state.scene) || null;
}
function currentMap() {
  const scene = currentScene();
  return scene && scene.maps ? scene.maps.find((map) => map.map === state.map) || null : null;
}
function currentHeader() {
  const map = currentMap();
  return map && map.headers ? map.headers.find((header) => header.header === state.header) || null : null;
}

// Shows the chosen scene, map and header as the image now has them.
function refresh() {
  const scene = currentScene();
  if (!scene) {
    state.scene = scenesWithMaps().length ? scenesWithMaps()[0].scene : null;
  }
  $('scene').value = String(state.scene);
  const maps = (currentScene() && currentScene().maps) || [];
  if (!maps.some((map) => map.map === state.map)) state.map = maps.length ? maps[0].map : null;
  $('map').replaceChildren();
  for (const map of maps) option($('map'), map.map, `map ${map.map} (${map.size === null ? '?' : hex(map.size, 1)} bytes)`);
  $('map').value = String(state.map);
  const headers = (currentMap() && currentMap().headers) || [];
  if (!headers.some((header) => header.header === state.header)) state.header = headers.length ? headers[0].header : null;
  $('header').replaceChildren();
  for (const header of headers) {
    // An alternate header's slot is its place in the map's alternate header
    // list, which can differ from its number.
    const slot = header.slot !== null && header.slot !== undefined ? `, slot ${header.slot}` : '';
    option($('header'), header.header, `${headerName(header.header)}${slot} at ${hex(header.file_offset, 1)}`);
  }
  $('header').value = String(state.header);
  const header = currentHeader();
  const actors = (header && header.actors) || [];
  if (state.actor !== null && state.actor >= actors.length) state.actor = null;
  showActors(header);
  showObjects(header);
  showSharing();
  plot(actors);
  showSelected();
}

function showActors(header) {
  const body = $('actors').tBodies[0];
  body.replaceChildren();
  if (!header || !header.actors) {
    const row = body.insertRow();
    const cell = row.insertCell();
    cell.colSpan = 9;
    cell.textContent = 'this header has no actor list';
    return;
  }
  for (const actor of header.actors) {
    const row = body.insertRow();
    row.tabIndex = 0;
    row.dataset.index = actor.index;
    if (actor.index === state.actor) row.className = 'selected';
    const cells = [actor.index, hex(actor.number), hex(actor.variable), actor.x, actor.y, actor.z, actor.rx, actor.ry, actor.rz];
    for (const value of cells) row.insertCell().textContent = String(value);
    const choose = () => select(actor.index);
    row.onclick = choose;
    row.onkeydown = (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        choose();
      }
    };
  }
}

function showObjects(header) {
  const list = $('objects');
  const choice = $('object-choice');
  list.replaceChildren();
  choice.replaceChildren();
  if (!header || !header.objects) {
    list.append(Object.assign(document.createElement('li'), {textContent: 'this header has no object list'}));
    return;
  }
  header.objects.forEach((object, i) => {
    list.append(Object.assign(document.createElement('li'), {textContent: `${i}: ${hex(object)}`}));
    option(choice, object, `${i}: ${hex(object)}`);
  });
}

// Which headers share the chosen header's lists, from `info SCENE MAP --header H`.
let sharingAsked = 0;
async function showSharing() {
  const asked = ++sharingAsked;
  $('sharing').textContent = '';
  if (state.header === null) return;
  try {
    const info = await editor.info(state.image, {...where(), name: state.name});
    if (asked !== sharingAsked) return;
    const say = (list, what) => (list && list.length ? `${what} shared with ${list.map((h) => headerName(h.header)).join(', ')}` : '');
    const text = [say(info.actors_shared_with, 'actor list'), say(info.objects_shared_with, 'object list')].filter(Boolean);
    $('sharing').textContent = text.length ? `This header's ${text.join('; ')}.` : 'This header shares no list.';
  } catch (error) {
    if (asked === sharingAsked) $('sharing').textContent = error.message;
  }
}

function headerName(number) {
  return number === -1 ? 'the main header' : `alternate header ${number}`;
}

function select(index) {
  state.actor = index;
  refresh();
}

function showSelected() {
  const header = currentHeader();
  const actor = header && header.actors ? header.actors.find((a) => a.index === state.actor) : null;
  const form = $('set-actor');
  $('selected-name').textContent = actor ? `actor ${actor.index}` : 'none';
  for (const element of form.elements) element.disabled = !actor;
  if (!actor) return;
  form.number.value = hex(actor.number);
  form.variable.value = hex(actor.variable);
  form.position.value = `${actor.x}, ${actor.y}, ${actor.z}`;
  form.rotation.value = `${actor.rx}, ${actor.ry}, ${actor.rz}`;
}

// ------------------------------------------------------------------ the plot

const svgNS = 'http://www.w3.org/2000/svg';
const clamp = (n) => Math.max(-32768, Math.min(32767, Math.round(n)));
let view = null;  // the plot's current viewBox: {x, z, span}

function svg(name, attributes = {}) {
  const element = document.createElementNS(svgNS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

function plot(actors) {
  const canvas = $('plot');
  canvas.replaceChildren();
  // The actors' own extent (the origin alone when there are none).
  const xs = actors.length ? actors.map((a) => a.x) : [0];
  const zs = actors.length ? actors.map((a) => a.z) : [0];
  const minX = Math.min(...xs), maxX = Math.max(...xs);
  const minZ = Math.min(...zs), maxZ = Math.max(...zs);
  const span = Math.max(maxX - minX, maxZ - minZ, 200) * 1.25;
  view = {x: (minX + maxX) / 2 - span / 2, z: (minZ + maxZ) / 2 - span / 2, span};
  canvas.setAttribute('viewBox', `${view.x} ${view.z} ${span} ${span}`);
  canvas.append(svg('line', {class: 'axis', x1: view.x, y1: 0, x2: view.x + span, y2: 0}));
  canvas.append(svg('line', {class: 'axis', x1: 0, y1: view.z, x2: 0, y2: view.z + span}));
  const radius = span / 40;
  for (const actor of actors) {
    const marker = svg('g', {class: actor.index === state.actor ? 'marker selected' : 'marker', tabindex: 0,
                             'data-index': actor.index, role: 'button',
                             'aria-label': `actor ${actor.index}, number ${hex(actor.number)}, at x ${actor.x}, z ${actor.z}`});
    // The rotation about y: 0x10000 units a turn, 0 facing +z.
    const angle = (actor.ry / 65536) * 2 * Math.PI;
    marker.append(svg('line', {x1: 0, y1: 0, x2: Math.sin(angle) * radius * 2.2, y2: Math.cos(angle) * radius * 2.2}));
    marker.append(svg('circle', {r: radius}));
    const label = svg('text', {'font-size': radius * 1.1});
    label.textContent = String(actor.index);
    marker.append(label);
    const title = svg('title');
    title.textContent = describe(actor);
    marker.append(title);
    marker.setAttribute('transform', `translate(${actor.x} ${actor.z})`);
    dragging(marker, actor);
    canvas.append(marker);
  }
}

function describe(actor) {
  return `actor ${actor.index}: number ${hex(actor.number)}, variable ${hex(actor.variable)}, ` +
         `position (${actor.x}, ${actor.y}, ${actor.z}), rotation (${actor.rx}, ${actor.ry}, ${actor.rz})`;
}

function toPlot(event) {
  const point = $('plot').createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  return point.matrixTransform($('plot').getScreenCTM().inverse());
}

const kArrows = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

// A marker moves by pointer (drag and release) or by keyboard (the arrows
// move it by 1/100 of the view, 1/10 with Shift; Enter sets the position,
// Escape puts it back). Either way the move becomes one set of its position.
function dragging(marker, actor) {
  let start = null;
  let nudged = null;
  const place = (x, z) => marker.setAttribute('transform', `translate(${x} ${z})`);
  marker.addEventListener('pointerenter', () => ($('hover').textContent = describe(actor)));
  marker.addEventListener('focus', () => ($('hover').textContent = describe(actor)));
  marker.addEventListener('keydown', async (event) => {
    if (kArrows[event.key]) {
      event.preventDefault();
      const step = view.span / (event.shiftKey ? 10 : 100);
      nudged = nudged || {x: actor.x, z: actor.z};
      nudged = {x: clamp(nudged.x + kArrows[event.key][0] * step), z: clamp(nudged.z + kArrows[event.key][1] * step)};
      place(nudged.x, nudged.z);
      $('hover').textContent = `actor ${actor.index} to x ${nudged.x}, z ${nudged.z}: Enter sets it, Escape puts it back`;
    } else if (event.key === 'Escape' && nudged) {
      nudged = null;
      place(actor.x, actor.z);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (!nudged || (nudged.x === actor.x && nudged.z === actor.z)) {
        select(actor.index);
        return;
      }
      const moved = nudged;
      nudged = null;
      state.actor = actor.index;
      if (!(await addEdit({set: {...where(), actor: actor.index, position: [moved.x, actor.y, moved.z]}}))) refresh();
    }
  });
  marker.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    marker.setPointerCapture(event.pointerId);
    start = toPlot(event);
    marker.style.cursor = 'grabbing';
  });
  marker.addEventListener('pointermove', (event) => {
    if (!start) return;
    const point = toPlot(event);
    place(actor.x + point.x - start.x, actor.z + point.y - start.y);
  });
  const finish = async (event, keep) => {
    if (!start) return;
    const point = toPlot(event);
    const moved = {x: clamp(actor.x + point.x - start.x), z: clamp(actor.z + point.y - start.y)};
    start = null;
    marker.style.cursor = '';
    if (!keep || (moved.x === actor.x && moved.z === actor.z)) {
      select(actor.index);
      return;
    }
    state.actor = actor.index;
    if (!(await addEdit({set: {...where(), actor: actor.index, position: [moved.x, actor.y, moved.z]}}))) refresh();
  };
  marker.addEventListener('pointerup', (event) => finish(event, true));
  marker.addEventListener('pointercancel', (event) => finish(event, false));
}

// ------------------------------------------------------------------ edits

function onSubmit(id, makeEdit) {
  $(id).addEventListener('submit', async (event) => {
    event.preventDefault();
    showError('');
    let edit;
    try {
      edit = makeEdit($(id));
    } catch (error) {
      showError(error.message);
      return;
    }
    if (edit) await addEdit(edit);
  });
}

onSubmit('add-actor', (form) => ({
  add: {...where(), actors: [{number: form.number.value.trim(), variable: form.variable.value.trim() || '0',
                              position: triple(form.position.value, 'position'),
                              rotation: triple(form.rotation.value, 'rotation')}]},
}));
onSubmit('add-object', (form) => ({add: {...where(), objects: [form.object.value.trim()]}}));
onSubmit('remove-object', (form) => (form.object.value === '' ? null
                                                               : {remove: {...where(), objects: [hex(Number(form.object.value))]}}));
onSubmit('set-actor', (form) => {
  const actor = currentHeader().actors[state.actor];
  const set = {...where(), actor: state.actor};
  if (form.number.value.trim() !== hex(actor.number)) set.number = form.number.value.trim();
  if (form.variable.value.trim() !== hex(actor.variable)) set.variable = form.variable.value.trim();
  const position = triple(form.position.value, 'position');
  const rotation = triple(form.rotation.value, 'rotation');
  if (position.join() !== [actor.x, actor.y, actor.z].join()) set.position = position;
  if (rotation.join() !== [actor.rx, actor.ry, actor.rz].join()) set.rotation = rotation;
  if (Object.keys(set).length === 4) throw new Error('nothing to change: the fields are the actor\'s own');
  return {set};
});
$('remove-actor').onclick = async () => {
  if (state.actor === null) return;
  const index = state.actor;
  state.actor = null;
  await addEdit({remove: {...where(), actors: [index]}});
};

$('use-plan').onclick = async () => {
  let plan;
  try {
    plan = JSON.parse($('plan').value);
  } catch (error) {
    showError(`the plan is not JSON: ${error.message}`);
    return;
  }
  if (!plan || !Array.isArray(plan.edits)) {
    showError('the plan must be an object with a list "edits"');
    return;
  }
  await tryPlan(plan);
};
$('undo').onclick = () => tryPlan({...state.plan, edits: state.plan.edits.slice(0, -1)});

for (const id of ['scene', 'map', 'header']) {
  $(id).addEventListener('change', () => {
    state[id] = Number($(id).value);
    if (id === 'scene') state.map = null;
    if (id !== 'header') state.header = null;
    state.actor = null;
    refresh();
  });
}

// ------------------------------------------------------------------ downloads

function download(bytes, name, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const link = Object.assign(document.createElement('a'), {href: url, download: name});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function downloadName(suffix, ext) {
  return `${baseName(state.name)}-${suffix}.${ext || extension(state.name, state.info.byte_order)}`;
}

$('download-rom').onclick = () => download(state.image, downloadName('edited'));
$('download-plan').onclick = () => download(JSON.stringify(state.plan, null, 1) + '\n', downloadName('plan', 'json'),
                                            'application/json');
$('download-patch').onclick = () => work('making the patch', async () => {
  showError('');
  try {
    const {bps} = await editor.patch(state.original, state.plan, {name: state.name});
    download(bps, downloadName('edited', 'bps'));
  } catch (error) {
    showError(error.message);
  }
});
$('download-patched').onclick = () => state.patched && download(state.patched, downloadName('patched'));

async function applyPatchFile(file) {
  if (!state.original) {
    showError('open a ROM first: a patch applies to it');
    return;
  }
  showError('');
  await work('applying the patch', async () => {
    try {
      const bps = new Uint8Array(await file.arrayBuffer());
      const {rom} = await editor.applyPatch(state.original, bps, {name: state.name});
      state.patched = rom;
      $('patched-text').textContent = `${file.name} applied to ${state.name}`;
      $('patched').hidden = false;
    } catch (error) {
      showError(error.message);
    }
  });
}

$('check').onclick = () => work('checking the image', async () => {
  showError('');
  const list = $('findings');
  list.replaceChildren();
  try {
    const report = await editor.check(state.image, {name: state.name});
    if (report.findings.length === 0) list.append(Object.assign(document.createElement('li'), {textContent: 'clean: no findings'}));
    for (const finding of report.findings) {
      list.append(Object.assign(document.createElement('li'), {className: 'finding',
                                                                textContent: `${finding.kind} at ${hex(finding.offset, 1)}: ${finding.message}`}));
    }
  } catch (error) {
    showError(error.message);
  }
});

// ------------------------------------------------------------------ files in

$('rom-file').addEventListener('change', () => $('rom-file').files[0] && openRom($('rom-file').files[0]));
$('patch-file').addEventListener('change', () => $('patch-file').files[0] && applyPatchFile($('patch-file').files[0]));
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (!file) return;
  if (/\.bps$/i.test(file.name)) {
    applyPatchFile(file);
  } else {
    openRom(file);
  }
});

try {
  editor = await createEditor({onProgress: (text) => showProgress(text)});
  window.mapgrow = editor;
  document.body.dataset.ready = '1';
} catch (error) {
  $('rom-file').disabled = true;
  showError(`The editor could not start: ${error.message}`);
}
