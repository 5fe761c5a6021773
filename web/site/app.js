// The page: open a ROM (or make the builder's sample), browse its maps, see
// the room from above and in 3D with its actors, place and move them on the
// floor, build a plan of edits, download the edited ROM, a patch or the
// plan. The edited image is always the plan applied to the ROM as it was
// opened; the engine runs in a worker (editor.js). The libraries (three.js,
// d3-zoom) come bundled in libs.js, as globalThis.mapgrowLibs.
import {createEditor} from './editor.js';
import {drawMeshPicture} from './editor_core.js';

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
  names: null,     // the names table in use: {file, text}, or null
  room: null,      // the packed room of the chosen header, with its place
  degrees: false,  // rotations shown in degrees
};

// The options of every engine call: the ROM's name and the names table.
function options(more = {}) {
  return {...more, name: state.name, ...(state.names ? {names: state.names.text} : {})};
}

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
  clearMessages();
  delete document.body.dataset.rom;
  await work('reading the image', async () => {
    // The file itself goes to the editor, which reads it off this thread.
    const bytes = file;
    let info;
    try {
      info = await editor.info(bytes, {...options({all: true}), name: file.name});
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
    state.room = null;
    state.actor = null;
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
    const refused = await tryPlan(plan);
    if (refused) showError(refused);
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

// A message next to the form (or view) that caused it; none hides it.
function showNear(element, text) {
  element.hidden = !text;
  element.textContent = text || '';
}
const formError = (id) => $(id).querySelector('.form-error');

function clearMessages() {
  showError('');
  $('done').textContent = '';
  for (const element of document.querySelectorAll('.form-error')) showNear(element, '');
}

// Makes Plan the page's plan when the engine takes it, and returns null;
// otherwise keeps the plan as it was and returns the engine's message.
async function tryPlan(plan) {
  return work('replaying the plan over the image', async () => {
    try {
      let image = state.original;
      if (plan.edits.length > 0) image = (await editor.apply(state.original, plan, options())).rom;
      const info = await editor.info(image, options({all: true}));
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
      return null;
    } catch (error) {
      showPlan();
      return error.message;
    }
  });
}

function addEdit(edit) {
  return tryPlan({...state.plan, edits: [...state.plan.edits, edit]});
}

function where() {
  return {scene: state.scene, map: state.map, header: state.header};
}

// "map 0 of scene 5", with the header when it is an alternate one.
function placeWords() {
  const header = state.header === -1 ? '' : `alternate header ${state.header} of `;
  return `${header}map ${state.map} of scene ${state.scene}`;
}

// ------------------------------------------------------------------ numbers

// The fields take what the command line takes and pass it to the engine as
// a plan holds it: a number or variable of bare hexadecimal digits is
// hexadecimal there, so it gains its 0x; 0x numbers and names go as they
// are. A position's parts are decimal numbers, or words the engine reads
// (0x numbers, floor for y); a rotation's are units, or words such as 90deg.
function hexWord(text, what) {
  const word = text.trim();
  if (word === '') throw new Error(`${what}: a number is needed`);
  return /^[0-9a-fA-F]+$/.test(word) ? `0x${word}` : word;
}

function triple(text, what) {
  const parts = text.split(',').map((part) => part.trim());
  if (parts.length !== 3 || parts.some((part) => part === '')) {
    throw new Error(`${what}: three values separated by commas`);
  }
  return parts.map((part) => (/^-?\d+$/.test(part) ? Number(part) : part));
}
// A position's parts: decimal, or 0x hexadecimal (which a plan holds as its
// number), or a word the engine reads (floor for y) or refuses.
function position(text) {
  return triple(text, 'position').map((part) => (/^0[xX][0-9a-fA-F]{1,8}$/.test(part) ? parseInt(part, 16) : part));
}

// Rotation units (a signed 16-bit turn) in degrees, one decimal, as
// --degrees shows them.
const degrees = (units) => (((units << 16) >> 16) * 360 / 65536).toFixed(1);
const rotationText = (actor) => (state.degrees ? [actor.rx, actor.ry, actor.rz].map((u) => `${degrees(u)}deg`)
                                                : [actor.rx, actor.ry, actor.rz]).join(', ');

// Halves away from zero, as the place clicked becomes whole units.
const whole = (n) => Math.max(-32768, Math.min(32767, Math.sign(n) * Math.floor(Math.abs(n) + 0.5)));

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
function currentActors() {
  const header = currentHeader();
  return (header && header.actors) || [];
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
  plot();
  showSelected();
  showRoom();
}

function showActors(header) {
  const body = $('actors').tBodies[0];
  body.replaceChildren();
  if (!header || !header.actors) {
    const row = body.insertRow();
    const cell = row.insertCell();
    cell.colSpan = 10;
    cell.textContent = 'this header has no actor list';
    return;
  }
  const turn = state.degrees ? degrees : (u) => u;
  for (const actor of header.actors) {
    const row = body.insertRow();
    row.tabIndex = 0;
    row.dataset.index = actor.index;
    if (actor.index === state.actor) row.className = 'selected';
    const cells = [actor.index, hex(actor.number), actor.name || '', hex(actor.variable), actor.x, actor.y, actor.z,
                   turn(actor.rx), turn(actor.ry), turn(actor.rz)];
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
  const names = header.object_names || [];
  header.objects.forEach((object, i) => {
    const text = `${i}: ${hex(object)}${names[i] ? ` ${names[i]}` : ''}`;
    list.append(Object.assign(document.createElement('li'), {textContent: text}));
    option(choice, object, text);
  });
}

// Which headers share the chosen header's lists, from `info SCENE MAP --header H`.
let sharingAsked = 0;
async function showSharing() {
  const asked = ++sharingAsked;
  $('sharing').textContent = '';
  if (state.header === null) return;
  try {
    const info = await editor.info(state.image, options(where()));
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

// The selected actor's marker, row, form and 3D marker follow State.actor.
function select(index) {
  state.actor = index;
  for (const row of $('actors').tBodies[0].rows) row.classList.toggle('selected', Number(row.dataset.index) === index);
  for (const marker of $('plot').querySelectorAll('.marker')) {
    marker.classList.toggle('selected', Number(marker.dataset.index) === index);
  }
  showSelected();
  view3d.showActors();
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
  form.rotation.value = rotationText(actor);
  // What the fields were filled with: only the fields changed are set.
  for (const name of ['number', 'variable', 'position', 'rotation']) form[name].dataset.filled = form[name].value;
}

$('degrees').addEventListener('change', () => {
  state.degrees = $('degrees').checked;
  showActors(currentHeader());
  showSelected();
});

// ------------------------------------------------------------------ the room

const roomPlace = () => `${state.scene}:${state.map}:${state.header}`;

// Reads the chosen header's room (in the worker, packed into typed arrays)
// and draws it, from above and in 3D. A room that cannot be read leaves the
// views with the actors alone and says why.
let roomAsked = 0;
async function showRoom() {
  const asked = ++roomAsked;
  const place = roomPlace();
  const image = state.image;
  if (state.header === null) {
    state.room = null;
    $('room-line').textContent = '';
    return;
  }
  await work('reading the room', async () => {
    let room = null;
    let why = '';
    try {
      room = await editor.room(image, options({...where(), packed: true}));
    } catch (error) {
      why = error.message;
    }
    if (asked !== roomAsked) return;
    const changed = !state.room || state.room.place !== place;
    // An edit of the actors leaves the geometry as it was: the drawn room
    // stays, only its actors and their floors change.
    const same = !changed && room && sameGeometry(state.room, room);
    state.room = room ? {...(same ? state.room : room), actors: room.actors, problems: room.problems, place} : null;
    $('room-line').textContent = room ? roomWords(room) : `The room could not be read: ${why}`;
    // The 3D view first, then the room from above.
    if (same) {
      view3d.showActors();
    } else {
      await view3d.setRoom(state.room, {frame: changed});
    }
    if (asked !== roomAsked) return;
    await plot({reset: changed});
    if (asked === roomAsked) $('plot').dataset.room = place;
  });
}

function sameArray(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function sameGeometry(a, b) {
  return a.mesh.type === b.mesh.type && sameArray(a.mesh.positions, b.mesh.positions) &&
         sameArray(a.mesh.colours, b.mesh.colours) && sameArray(a.collision.indices, b.collision.indices) &&
         sameArray(a.collision.corners, b.collision.corners) &&
         JSON.stringify(a.collision.water_boxes) === JSON.stringify(b.collision.water_boxes);
}

function roomWords(room) {
  const mesh = room.mesh.type === null || room.mesh.type === undefined
                   ? 'no mesh' : `mesh type ${room.mesh.type}, ${room.mesh.count} triangles`;
  const collision = room.collision.present ? `${room.collision.count} collision polygons shown` : 'no collision';
  const problems = room.problems.length ? `, ${room.problems.length} problems` : '';
  return `The room: ${mesh}; ${collision}${problems}.`;
}

// The floor the engine finds at (x, z) under the chosen header, or null.
function floorAt(x, z) {
  const actors = currentActors();
  return editor.floor(state.image, {...where(), x, z, actors: actors.length,
                                    variable: actors.length ? actors[0].variable : 0, name: state.name});
}

// A point picked on the floor (from above or in 3D) goes into the add form:
// x and z whole, y the floor's height there; no floor keeps the form's y
// and says so next to the form.
async function placeAt(worldX, worldZ) {
  const x = whole(worldX);
  const z = whole(worldZ);
  const form = $('add-actor');
  showNear(formError('add-actor'), '');
  const y = await work('finding the floor', () => floorAt(x, z).catch((error) => error));
  const parts = form.position.value.split(',').map((part) => part.trim());
  const keptY = parts.length === 3 && parts[1] !== '' ? parts[1] : '0';
  if (typeof y === 'number') {
    form.position.value = `${x}, ${y}, ${z}`;
    $('hover').textContent = `the floor at (${x}, ${z}) is at y ${y}: the add form has the point`;
  } else {
    form.position.value = `${x}, ${keptY}, ${z}`;
    const why = y instanceof Error ? y.message : `no floor at (${x}, ${z}): the form has x and z, y is left as it was`;
    showNear(formError('add-actor'), why);
  }
  ghost = {x, z};
  drawGhost();
}

// ------------------------------------------------------------------ the plot

const svgNS = 'http://www.w3.org/2000/svg';
const clamp = (n) => Math.max(-32768, Math.min(32767, Math.round(n)));
const {d3} = globalThis.mapgrowLibs;
let base = {x: -100, z: -100, span: 200};  // the whole view, in world units
let zoomed = d3.zoomIdentity;
let ghost = null;  // the point last placed, {x, z}
const kMarkerPixels = 9;

function svg(name, attributes = {}) {
  const element = document.createElementNS(svgNS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

// The x-z box round the room shown (its polygons and mesh) and the actors,
// with a margin; round the origin when there is nothing.
function baseView(room, actors) {
  const xs = [];
  const zs = [];
  const take = (values) => {
    for (let i = 0; i < values.length; i += 3) {
      xs.push(values[i]);
      zs.push(values[i + 2]);
    }
  };
  if (room) {
    const bounds = room.mesh.bounds;
    if (bounds) {
      xs.push(bounds.min[0], bounds.max[0]);
      zs.push(bounds.min[2], bounds.max[2]);
    }
    take(room.collision.corners);
    for (const box of room.collision.water_boxes || []) {
      xs.push(box.x, box.x + box.x_length);
      zs.push(box.z, box.z + box.z_length);
    }
  }
  for (const actor of actors) {
    xs.push(actor.x);
    zs.push(actor.z);
  }
  if (!xs.length) return {x: -100, z: -100, span: 200};
  let minX = Infinity, maxX = -Infinity, minZ = Infinity, maxZ = -Infinity;
  for (const x of xs) [minX, maxX] = [Math.min(minX, x), Math.max(maxX, x)];
  for (const z of zs) [minZ, maxZ] = [Math.min(minZ, z), Math.max(maxZ, z)];
  const span = Math.max(maxX - minX, maxZ - minZ, 200) * 1.15;
  return {x: (minX + maxX) / 2 - span / 2, z: (minZ + maxZ) / 2 - span / 2, span};
}

// The view now: the whole view through the zoom, as a viewBox.
function viewNow() {
  const wrap = $('plot-wrap');
  const pixels = Math.max(1, wrap.clientWidth);
  const unit = base.span / pixels;
  return {x: base.x - (zoomed.x / zoomed.k) * unit, z: base.z - (zoomed.y / zoomed.k) * unit, span: base.span / zoomed.k,
          perPixel: unit / zoomed.k};
}

function applyView() {
  const now = viewNow();
  const canvas = $('plot');
  canvas.setAttribute('viewBox', `${now.x} ${now.z} ${now.span} ${now.span}`);
  // Markers and their labels keep their size on the screen.
  for (const marker of canvas.querySelectorAll('.marker, .ghost')) {
    marker.setAttribute('transform', `translate(${marker.dataset.x} ${marker.dataset.z}) scale(${now.perPixel})`);
  }
}

// Floors' shades by height: an integer ramp of five steps from the lowest
// floor to the highest, the legend saying which shade is which height.
const kShades = ['#4f6d7a', '#6f9180', '#93b287', '#bccf95', '#e3e8b0'];
function floorShades(room) {
  const heights = [];
  const {kinds, corners, count} = room.collision;
  let low = Infinity;
  let high = -Infinity;
  for (let p = 0; p < count; ++p) {
    if (kinds[p] !== 0) continue;
    const h = Math.round((corners[p * 9 + 1] + corners[p * 9 + 4] + corners[p * 9 + 7]) / 3);
    heights[p] = h;
    low = Math.min(low, h);
    high = Math.max(high, h);
  }
  if (low > high) return {heights, shadeOf: () => 0, legend: []};
  const steps = kShades.length;
  const range = high - low + 1;
  const shadeOf = (h) => Math.min(steps - 1, Math.floor(((h - low) * steps) / range));
  const legend = [];
  for (let k = 0; k < steps; ++k) {
    const from = low + Math.ceil((k * range) / steps);
    const to = low + Math.ceil(((k + 1) * range) / steps) - 1;
    if (to >= from) legend.push({shade: kShades[k], text: from === to ? `y ${from}` : `y ${from} to ${to}`});
  }
  return {heights, shadeOf, legend};
}

// A task of the page's thread is kept short: a big room is drawn a part at
// a time, each part in a frame of its own.
const kPart = 2500;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// The faint picture of a big mesh's edges, as an <image> over its x-z box:
// the worker's, or drawn here where there is no worker (a page opened from
// disk). Null when the box is empty.
async function meshPicture(mesh) {
  let blob = mesh.picture || null;
  if (!blob) {
    const canvas = document.createElement('canvas');
    if (!drawMeshPicture(canvas, mesh)) return null;
    blob = await new Promise((resolve) => canvas.toBlob(resolve));
    if (!blob) return null;
  }
  const [minX, , minZ] = mesh.bounds.min;
  const image = svg('image', {class: 'mesh', x: minX, y: minZ, width: mesh.bounds.max[0] - minX,
                              height: mesh.bounds.max[2] - minZ, preserveAspectRatio: 'none'});
  image.setAttribute('href', URL.createObjectURL(blob));
  return image;
}

// Draws Room into Layer.g, a part at a time; stops when Layer is no longer
// the plot's.
async function drawRoom(layer, room) {
  const {g} = layer;
  const current = () => roomLayer === layer;
  const {indices, kinds, corners, count} = room.collision;
  const {heights, shadeOf, legend} = floorShades(room);
  const kindNames = ['floor', 'wall', 'ceiling'];
  // Floors first, then walls and ceilings over them.
  const order = [];
  for (const wanted of [0, 1, 2]) for (let p = 0; p < count; ++p) if (kinds[p] === wanted) order.push(p);
  for (let first = 0; first < order.length; first += kPart) {
    const part = document.createDocumentFragment();
    for (const p of order.slice(first, first + kPart)) {
      const o = p * 9;
      const polygon = svg('polygon', {class: kindNames[kinds[p]], 'data-polygon': indices[p],
                                      points: `${corners[o]},${corners[o + 2]} ${corners[o + 3]},${corners[o + 5]} ${corners[o + 6]},${corners[o + 8]}`});
      if (kinds[p] === 0) polygon.setAttribute('fill', kShades[shadeOf(heights[p])]);
      part.append(polygon);
    }
    g.append(part);
    if (order.length > kPart) {
      await nextFrame();
      if (!current()) return;
    }
  }
  // Over them the water boxes, translucent, and the mesh's triangles,
  // faintly: a small mesh as a path, a big one drawn into a picture first (a
  // browser draws one picture far faster than a path of many thousand
  // edges), placed over the mesh's x-z box.
  for (const box of room.collision.water_boxes || []) {
    const rect = svg('rect', {class: 'water', x: box.x, y: box.z, width: box.x_length, height: box.z_length,
                              'data-water': box.index});
    const title = svg('title');
    title.textContent = `water box ${box.index}: y ${box.y}`;
    rect.append(title);
    g.append(rect);
  }
  const {positions, count: triangles, bounds} = room.mesh;
  if (triangles > 0 && triangles <= kPart) {
    let d = '';
    for (let t = 0; t < triangles; ++t) {
      const o = t * 9;
      d += `M${positions[o]} ${positions[o + 2]}L${positions[o + 3]} ${positions[o + 5]}L${positions[o + 6]} ${positions[o + 8]}Z`;
    }
    g.append(svg('path', {class: 'mesh', d}));
  } else if (triangles > 0 && bounds) {
    const picture = await meshPicture(room.mesh);
    if (!current()) return;
    if (picture) g.append(picture);
  }
  const box = $('legend');
  box.replaceChildren();
  if (legend.length) box.append(Object.assign(document.createElement('span'), {textContent: 'floors:'}));
  for (const {shade, text} of legend) {
    const item = document.createElement('span');
    const swatch = Object.assign(document.createElement('span'), {className: 'swatch'});
    swatch.style.background = shade;
    item.append(swatch, text);
    box.append(item);
  }
}

// The plot's layers: the room (kept while the room's geometry is the same),
// the axes, the actors' markers and the ghost of the point last placed.
let roomLayer = null;  // {geometry (the room's mesh record), g, drawn}
const layers = (() => {
  const canvas = $('plot');
  const room = svg('g', {class: 'room-layer'});
  const axes = svg('g', {class: 'axes'});
  axes.append(svg('line', {class: 'axis', x1: -32768, y1: 0, x2: 32767, y2: 0}));
  axes.append(svg('line', {class: 'axis', x1: 0, y1: -32768, x2: 0, y2: 32767}));
  const actors = svg('g', {class: 'actors'});
  canvas.append(room, axes, actors);
  return {room, actors};
})();

// Draws the room (when read for this header) under the actors. Reset: the
// view goes back to the whole room. Resolves once the room is drawn.
async function plot({reset = false} = {}) {
  const actors = currentActors();
  const room = state.room && state.room.place === roomPlace() ? state.room : null;
  if (reset || !room) {
    base = baseView(room, actors);
    resetZoom();
  }
  drawActors(room, actors);
  drawGhost();
  applyView();
  const geometry = room ? room.mesh : null;
  if (roomLayer && roomLayer.geometry === geometry) return roomLayer.drawn;
  for (const image of layers.room.querySelectorAll('image')) URL.revokeObjectURL(image.getAttribute('href'));
  roomLayer = {geometry, g: svg('g', {class: 'room'})};
  layers.room.replaceChildren(roomLayer.g);
  if (!room) $('legend').replaceChildren();
  roomLayer.drawn = room ? drawRoom(roomLayer, room) : Promise.resolve();
  return roomLayer.drawn;
}

function drawActors(room, actors) {
  layers.actors.replaceChildren();
  const floors = new Map(room && room.collision.present ? room.actors.map((a) => [a.index, a.floor]) : []);
  for (const actor of actors) {
    const classes = ['marker'];
    if (actor.index === state.actor) classes.push('selected');
    if (floors.has(actor.index) && floors.get(actor.index) === null) classes.push('no-floor');
    const marker = svg('g', {class: classes.join(' '), tabindex: 0, 'data-index': actor.index, role: 'button',
                             'aria-label': `actor ${actor.index}, number ${numberText(actor)}, at x ${actor.x}, z ${actor.z}`});
    marker.dataset.x = actor.x;
    marker.dataset.z = actor.z;
    // The rotation about y: 0x10000 units a turn, 0 facing +z.
    const angle = (actor.ry / 65536) * 2 * Math.PI;
    const r = kMarkerPixels;
    marker.append(svg('line', {x1: 0, y1: 0, x2: Math.sin(angle) * r * 2.2, y2: Math.cos(angle) * r * 2.2}));
    marker.append(svg('circle', {r}));
    const label = svg('text', {'font-size': r * 1.1});
    label.textContent = String(actor.index);
    marker.append(label);
    const title = svg('title');
    title.textContent = describe(actor, floors.get(actor.index));
    marker.append(title);
    dragging(marker, actor, floors.get(actor.index));
    layers.actors.append(marker);
  }
}

function drawGhost() {
  const canvas = $('plot');
  for (const old of canvas.querySelectorAll('.ghost')) old.remove();
  if (!ghost) return;
  const mark = svg('g', {class: 'ghost'});
  mark.dataset.x = ghost.x;
  mark.dataset.z = ghost.z;
  mark.append(svg('circle', {r: kMarkerPixels}));
  layers.actors.append(mark);
  applyView();
}

// An actor's number, and its name when the names table has one.
function numberText(actor) {
  return actor.name ? `${hex(actor.number)} (${actor.name})` : hex(actor.number);
}

function describe(actor, floor) {
  const under = floor === undefined ? '' : floor === null ? '; no floor under it' : `; the floor under it at y ${floor}`;
  return `actor ${actor.index}: number ${numberText(actor)}, variable ${hex(actor.variable)}, ` +
         `position (${actor.x}, ${actor.y}, ${actor.z}), rotation (${rotationText(actor)})${under}`;
}

function toPlot(event) {
  const point = $('plot').createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  return point.matrixTransform($('plot').getScreenCTM().inverse());
}

// Pan and zoom: d3-zoom on the plot's box (screen pixels), its transform
// turned into the viewBox, so that the plot's units stay world units. A
// drag that starts on a marker is the marker's; a double-click places.
const zoomer = d3.zoom().scaleExtent([0.05, 400])
                   .filter((event) => !event.target.closest('.marker') && !event.button && event.type !== 'dblclick')
                   .on('zoom', (event) => {
                     zoomed = event.transform;
                     applyView();
                   });
d3.select($('plot-wrap')).call(zoomer).on('dblclick.zoom', null);
function resetZoom() {
  zoomed = d3.zoomIdentity;
  d3.select($('plot-wrap')).call(zoomer.transform, d3.zoomIdentity);
}
$('plot-reset').onclick = () => {
  resetZoom();
  applyView();
};
new ResizeObserver(() => applyView()).observe($('plot-wrap'));
$('plot').addEventListener('dblclick', (event) => {
  if (event.target.closest('.marker')) return;
  event.preventDefault();
  const point = toPlot(event);
  placeAt(point.x, point.y);
});

// Where a moved actor goes: along the floor (its y the floor's height at
// the new x and z), or at its own height with "keep height" or over no
// floor. The move is one set of its position.
async function moveActor(actor, x, z) {
  showNear($('plot-error'), '');
  $('done').textContent = '';
  let y = actor.y;
  let how = 'y kept';
  if (!$('keep-height').checked) {
    const floor = await work('finding the floor', () => floorAt(x, z).catch((error) => error));
    if (floor instanceof Error) {
      showNear($('plot-error'), floor.message);
      refresh();
      return;
    }
    if (floor === null) {
      how = `no floor at (${x}, ${z}): y kept`;
    } else {
      y = floor;
      how = 'y from the floor';
    }
  }
  state.actor = actor.index;
  const refused = await addEdit({set: {...where(), actor: actor.index, position: [x, y, z]}});
  if (refused) {
    showNear($('plot-error'), refused);
    refresh();
    return;
  }
  $('done').textContent = `moved actor ${actor.index} (${hex(actor.number)}) to (${x}, ${y}, ${z}) in ${placeWords()}, ${how}`;
  $('hover').textContent = $('done').textContent;
}

const kArrows = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

// A marker moves by pointer (drag and release) or by keyboard (the arrows
// move it by 1/100 of the view, 1/10 with Shift; Enter sets the position,
// Escape puts it back). Either way the move becomes one set of its position.
function dragging(marker, actor, floor) {
  let start = null;
  let nudged = null;
  const place = (x, z) => {
    marker.dataset.x = x;
    marker.dataset.z = z;
    marker.setAttribute('transform', `translate(${x} ${z}) scale(${viewNow().perPixel})`);
  };
  marker.addEventListener('pointerenter', () => ($('hover').textContent = describe(actor, floor)));
  marker.addEventListener('focus', () => ($('hover').textContent = describe(actor, floor)));
  marker.addEventListener('keydown', async (event) => {
    if (kArrows[event.key]) {
      event.preventDefault();
      const step = viewNow().span / (event.shiftKey ? 10 : 100);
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
      await moveActor(actor, moved.x, moved.z);
    }
  });
  marker.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    event.stopPropagation();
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
      place(actor.x, actor.z);
      select(actor.index);
      return;
    }
    await moveActor(actor, moved.x, moved.z);
  };
  marker.addEventListener('pointerup', (event) => finish(event, true));
  marker.addEventListener('pointercancel', (event) => finish(event, false));
}

// ------------------------------------------------------------------ the 3D view

// The map's mesh in its vertex colours, the collision as a wireframe to
// switch on, water as translucent planes, each actor a ball with a cone
// pointing its rotation about y (the selected one in another colour). It
// draws when something changed, not in a loop; its shaders are compiled
// asynchronously before the first frame of a room.
const view3d = (() => {
  const {THREE, OrbitControls} = globalThis.mapgrowLibs;
  const canvas = $('view3d');
  let renderer = null;
  let scene = null;
  let camera = null;
  let controls = null;
  let roomGroup = null;
  let collisionLines = null;
  let actorGroup = null;
  let pickable = [];  // what a double-click may land on
  let size = 200;     // the room's extent, for the markers' size
  let centre = new THREE.Vector3();
  let pending = false;
  const status = (text) => ($('view3d-status').textContent = text);

  function start() {
    if (renderer) return true;
    try {
      // The drawing buffer is kept so that what is shown can be read back.
      renderer = new THREE.WebGLRenderer({canvas, antialias: true, preserveDrawingBuffer: true});
    } catch (error) {
      status(`No 3D view: this browser gives the page no WebGL (${error.message}).`);
      return false;
    }
    renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    scene = new THREE.Scene();
    scene.background = new THREE.Color(0x20252b);
    camera = new THREE.PerspectiveCamera(50, 1, 1, 200000);
    controls = new OrbitControls(camera, canvas);
    controls.addEventListener('change', draw);
    new ResizeObserver(() => {
      resize();
      draw();
    }).observe(canvas);
    resize();
    warmUp();
    return true;
  }

  // The shaders of every kind of thing a room shows, compiled once when the
  // view starts, one kind a task, so that no room's first frame has to.
  async function warmUp() {
    const kinds = [
      () => meshOf({mesh: {positions: new Float32Array(9), colours: new Uint8Array(12)}}),
      () => collisionOf({collision: {corners: new Float32Array(9), kinds: new Uint8Array(1), count: 1}}).wire,
      () => new THREE.Mesh(new THREE.SphereGeometry(1), new THREE.MeshBasicMaterial({color: 0x4f8ff7})),
      () => waterOf({collision: {water_boxes: [{x: 0, z: 0, x_length: 1, z_length: 1, y: 0}]}}),
    ];
    for (const make of kinds) {
      await nextFrame();
      const alone = new THREE.Scene();
      const object = make();
      alone.add(object);
      await renderer.compileAsync(alone, camera);
      object.traverse((child) => {
        if (child.geometry) child.geometry.dispose();
      });
    }
  }

  function resize() {
    const width = Math.max(1, canvas.clientWidth);
    const height = Math.max(1, canvas.clientHeight);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
  }

  // No frame while a room is being built: its first frame waits for its
  // shaders.
  let holding = false;
  function draw() {
    if (!renderer || pending || holding) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      renderer.render(scene, camera);
    });
  }

  function dispose(object) {
    if (!object) return;
    object.traverse((child) => {
      if (child.geometry) child.geometry.dispose();
      if (child.material) child.material.dispose();
    });
    scene.remove(object);
  }

  function meshOf(room) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(room.mesh.positions, 3));
    geometry.setAttribute('color', new THREE.BufferAttribute(room.mesh.colours, 4, true));
    return new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({vertexColors: true, side: THREE.DoubleSide}));
  }

  const kKindColours = [[0.45, 0.9, 0.45], [0.95, 0.45, 0.35], [0.6, 0.5, 0.95]];
  function collisionOf(room) {
    const {corners, kinds, count} = room.collision;
    const lines = new Float32Array(count * 18);
    const colours = new Float32Array(count * 18);
    let floorCount = 0;
    for (let p = 0; p < count; ++p) if (kinds[p] === 0) ++floorCount;
    const floors = new Float32Array(floorCount * 9);
    let f = 0;
    for (let p = 0; p < count; ++p) {
      const colour = kKindColours[kinds[p]] || kKindColours[1];
      for (let e = 0; e < 3; ++e) {
        const a = p * 9 + e * 3;
        const b = p * 9 + ((e + 1) % 3) * 3;
        const o = p * 18 + e * 6;
        for (let k = 0; k < 3; ++k) {
          lines[o + k] = corners[a + k];
          lines[o + 3 + k] = corners[b + k];
          colours[o + k] = colour[k];
          colours[o + 3 + k] = colour[k];
        }
      }
      if (kinds[p] === 0) {
        floors.set(corners.subarray(p * 9, p * 9 + 9), f);
        f += 9;
      }
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(lines, 3));
    geometry.setAttribute('color', new THREE.BufferAttribute(colours, 3));
    const wire = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({vertexColors: true}));
    // The floors, unseen, for a double-click to land on.
    const floorGeometry = new THREE.BufferGeometry();
    floorGeometry.setAttribute('position', new THREE.BufferAttribute(floors, 3));
    const floorMesh = new THREE.Mesh(floorGeometry, new THREE.MeshBasicMaterial({visible: false, side: THREE.DoubleSide}));
    return {wire, floorMesh};
  }

  function waterOf(room) {
    const group = new THREE.Group();
    for (const box of room.collision.water_boxes || []) {
      const plane = new THREE.Mesh(new THREE.PlaneGeometry(Math.max(1, box.x_length), Math.max(1, box.z_length)),
                                   new THREE.MeshBasicMaterial({color: 0x3a8ee6, transparent: true, opacity: 0.35,
                                                                side: THREE.DoubleSide, depthWrite: false}));
      plane.rotation.x = -Math.PI / 2;
      plane.position.set(box.x + box.x_length / 2, box.y, box.z + box.z_length / 2);
      group.add(plane);
    }
    return group;
  }

  function showActors() {
    if (!renderer) return;
    dispose(actorGroup);
    actorGroup = new THREE.Group();
    const radius = Math.max(6, size / 70);
    for (const actor of currentActors()) {
      const selected = actor.index === state.actor;
      const colour = selected ? 0xff8f1f : 0x4f8ff7;
      const marker = new THREE.Group();
      const ball = new THREE.Mesh(new THREE.SphereGeometry(radius, 16, 10), new THREE.MeshBasicMaterial({color: colour}));
      ball.userData.actor = actor.index;
      const cone = new THREE.Mesh(new THREE.ConeGeometry(radius * 0.6, radius * 1.8, 12),
                                  new THREE.MeshBasicMaterial({color: selected ? 0xffd180 : 0xdde8ff}));
      // The cone points +z at no rotation, and turns with the actor about y.
      cone.rotation.x = Math.PI / 2;
      cone.position.z = radius * 1.6;
      cone.userData.actor = actor.index;
      marker.add(ball, cone);
      marker.position.set(actor.x, actor.y + radius, actor.z);
      marker.rotation.y = (actor.ry / 65536) * 2 * Math.PI;
      actorGroup.add(marker);
    }
    scene.add(actorGroup);
    draw();
  }

  function frame() {
    if (!renderer) return;
    const box = new THREE.Box3();
    if (roomGroup) box.expandByObject(roomGroup);
    if (actorGroup) box.expandByObject(actorGroup);
    if (box.isEmpty()) box.set(new THREE.Vector3(-100, -100, -100), new THREE.Vector3(100, 100, 100));
    box.getCenter(centre);
    const extent = box.getSize(new THREE.Vector3()).length() || 200;
    size = extent;
    camera.near = Math.max(0.5, extent / 1000);
    camera.far = extent * 20;
    camera.position.set(centre.x + extent * 0.45, centre.y + extent * 0.75, centre.z + extent * 0.75);
    camera.updateProjectionMatrix();
    controls.target.copy(centre);
    controls.update();
    draw();
  }

  // Builds the room's scene a part at a time (each part a task of its own),
  // compiles its shaders, then draws it. A later call stops an earlier one.
  let building = 0;
  async function setRoom(room, {frame: reframe = false} = {}) {
    if (!start()) return;
    const asked = ++building;
    holding = true;
    const step = async () => {
      await nextFrame();
      return asked === building;
    };
    dispose(roomGroup);
    dispose(collisionLines);
    roomGroup = new THREE.Group();
    collisionLines = null;
    pickable = [];
    if (room && room.mesh.count) {
      const mesh = meshOf(room);
      roomGroup.add(mesh);
      pickable.push(mesh);
      if (!(await step())) return;
    }
    if (room && room.collision.count) {
      const {wire, floorMesh} = collisionOf(room);
      collisionLines = wire;
      collisionLines.visible = $('wireframe').checked;
      roomGroup.add(floorMesh);
      pickable.unshift(floorMesh);
      scene.add(collisionLines);
      if (!(await step())) return;
    }
    if (room) roomGroup.add(waterOf(room));
    scene.add(roomGroup);
    const box = new THREE.Box3().expandByObject(roomGroup);
    size = box.isEmpty() ? 200 : box.getSize(new THREE.Vector3()).length();
    showActors();
    if (reframe) frame();
    status(room ? '' : 'No room to show.');
    if (!(await step())) return;
    // The shaders compile off the page's thread where the browser can. The
    // wireframe's too, though it may be hidden.
    const hidden = collisionLines && !collisionLines.visible;
    if (hidden) collisionLines.visible = true;
    await renderer.compileAsync(scene, camera);
    if (hidden) collisionLines.visible = false;
    if (!(await step())) return;
    holding = false;
    canvas.dataset.drawn = room ? room.place : '';
    draw();
    // The first frame is drawn before the plot draws its part: the two
    // would wait for each other in a browser that draws both in software.
    await nextFrame();
  }

  // The point under a screen position: the objects it meets, nearest first.
  function hits(event, objects) {
    const rect = canvas.getBoundingClientRect();
    const pointer = new THREE.Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1,
                                      -((event.clientY - rect.top) / rect.height) * 2 + 1);
    const ray = new THREE.Raycaster();
    ray.setFromCamera(pointer, camera);
    return ray.intersectObjects(objects, true);
  }

  let down = null;
  canvas.addEventListener('pointerdown', (event) => (down = {x: event.clientX, y: event.clientY}));
  canvas.addEventListener('click', (event) => {
    if (!renderer || !actorGroup || !down || Math.hypot(event.clientX - down.x, event.clientY - down.y) > 4) return;
    const hit = hits(event, actorGroup.children).find((h) => h.object.userData.actor !== undefined);
    if (hit) select(hit.object.userData.actor);
  });
  canvas.addEventListener('dblclick', (event) => {
    if (!renderer) return;
    event.preventDefault();
    const hit = hits(event, pickable)[0];
    if (hit) {
      placeAt(hit.point.x, hit.point.z);
    } else {
      showNear(formError('add-actor'), 'the double-click in the 3D view met no floor or mesh');
    }
  });
  $('frame3d').onclick = frame;
  $('wireframe').addEventListener('change', () => {
    if (collisionLines) collisionLines.visible = $('wireframe').checked;
    draw();
  });

  // For the tests: where a world point, or actor Index's marker, is on the
  // screen (client pixels); null for no such actor.
  function onScreen(point) {
    const seen = point.clone().project(camera);
    const rect = canvas.getBoundingClientRect();
    return {x: rect.left + ((seen.x + 1) / 2) * rect.width, y: rect.top + ((1 - seen.y) / 2) * rect.height};
  }
  function projected(index) {
    if (!actorGroup) return null;
    const ball = actorGroup.children.map((m) => m.children[0]).find((b) => b.userData.actor === index);
    return ball ? onScreen(ball.getWorldPosition(new THREE.Vector3())) : null;
  }

  return {start, setRoom, showActors, frame, projected, project: ([x, y, z]) => onScreen(new THREE.Vector3(x, y, z))};
})();
window.mapgrowView3d = {projected: (index) => view3d.projected(index), project: (point) => view3d.project(point)};

// ------------------------------------------------------------------ edits

// A form's edit: its fields read (a message next to the form when they
// cannot be), the edit tried, the engine's refusal next to the form or the
// success line saying what changed.
function onSubmit(id, makeEdit, said) {
  $(id).addEventListener('submit', async (event) => {
    event.preventDefault();
    clearMessages();
    let edit;
    try {
      edit = makeEdit($(id));
    } catch (error) {
      showNear(formError(id), error.message);
      return;
    }
    if (!edit) return;
    const before = currentActors();
    const refused = await addEdit(edit);
    if (refused) {
      showNear(formError(id), refused);
      return;
    }
    $('done').textContent = said(edit, before);
  });
}

const actorWords = (actor) => `actor ${actor.index} (${hex(actor.number)})`;
const at = (actor) => `(${actor.x}, ${actor.y}, ${actor.z})`;

onSubmit('add-actor', (form) => ({
  add: {...where(), actors: [{number: hexWord(form.number.value, 'number'),
                              variable: form.variable.value.trim() === '' ? '0x0' : hexWord(form.variable.value, 'variable'),
                              position: position(form.position.value),
                              rotation: triple(form.rotation.value, 'rotation')}]},
}), () => {
  const actors = currentActors();
  const added = actors[actors.length - 1];
  ghost = null;
  drawGhost();
  return `added ${actorWords(added)} at ${at(added)} to ${placeWords()}`;
});
onSubmit('add-object', (form) => ({add: {...where(), objects: [hexWord(form.object.value, 'object')]}}), () => {
  const header = currentHeader();
  return `added object ${hex(header.objects[header.objects.length - 1])} to ${placeWords()}`;
});
onSubmit('remove-object', (form) => (form.object.value === '' ? null
                                                               : {remove: {...where(), objects: [hex(Number(form.object.value))]}}),
         (edit) => `removed object ${edit.remove.objects[0]} from ${placeWords()}`);
onSubmit('set-actor', (form) => {
  const set = {...where(), actor: state.actor};
  const changed = (name) => form[name].value.trim() !== (form[name].dataset.filled || '').trim();
  if (changed('number')) set.number = hexWord(form.number.value, 'number');
  if (changed('variable')) set.variable = hexWord(form.variable.value, 'variable');
  if (changed('position')) set.position = position(form.position.value);
  if (changed('rotation')) set.rotation = triple(form.rotation.value, 'rotation');
  if (Object.keys(set).length === 4) throw new Error('nothing to change: the fields are the actor\'s own');
  return {set};
}, (edit) => {
  const actor = currentActors().find((a) => a.index === edit.set.actor);
  const parts = [];
  if (edit.set.number !== undefined) parts.push(`number ${hex(actor.number)}`);
  if (edit.set.variable !== undefined) parts.push(`variable ${hex(actor.variable)}`);
  if (edit.set.position !== undefined) parts.push(`position ${at(actor)}`);
  if (edit.set.rotation !== undefined) parts.push(`rotation (${actor.rx}, ${actor.ry}, ${actor.rz})`);
  return `changed ${actorWords(actor)} of ${placeWords()}: ${parts.join(', ')}`;
});
$('remove-actor').onclick = async () => {
  if (state.actor === null) return;
  clearMessages();
  const actor = currentActors().find((a) => a.index === state.actor);
  state.actor = null;
  const refused = await addEdit({remove: {...where(), actors: [actor.index]}});
  if (refused) {
    showNear(formError('set-actor'), refused);
    return;
  }
  $('done').textContent = `removed ${actorWords(actor)} from ${placeWords()}`;
};

$('use-plan').onclick = async () => {
  clearMessages();
  let plan;
  try {
    plan = JSON.parse($('plan').value);
  } catch (error) {
    showNear($('plan-error'), `the plan is not JSON: ${error.message}`);
    return;
  }
  if (!plan || !Array.isArray(plan.edits)) {
    showNear($('plan-error'), 'the plan must be an object with a list "edits"');
    return;
  }
  const refused = await tryPlan(plan);
  if (refused) {
    showNear($('plan-error'), refused);
    return;
  }
  $('done').textContent = `the plan of ${plan.edits.length} edit${plan.edits.length === 1 ? '' : 's'} is in use`;
};
$('undo').onclick = async () => {
  clearMessages();
  const refused = await tryPlan({...state.plan, edits: state.plan.edits.slice(0, -1)});
  if (refused) showNear($('plan-error'), refused);
  else $('done').textContent = 'undid the last edit';
};

for (const id of ['scene', 'map', 'header']) {
  $(id).addEventListener('change', () => {
    state[id] = Number($(id).value);
    if (id === 'scene') state.map = null;
    if (id !== 'header') state.header = null;
    state.actor = null;
    ghost = null;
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
    const {bps} = await editor.patch(state.original, state.plan, options());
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
    const report = await editor.check(state.image, options());
    if (report.findings.length === 0) list.append(Object.assign(document.createElement('li'), {textContent: 'clean: no findings'}));
    for (const finding of report.findings) {
      list.append(Object.assign(document.createElement('li'), {className: 'finding',
                                                                textContent: `${finding.kind} at ${hex(finding.offset, 1)}: ${finding.message}`}));
    }
  } catch (error) {
    showError(error.message);
  }
});

// ------------------------------------------------------------------ names

function showNames() {
  $('names-status').textContent = state.names ? `Names from ${state.names.file}.` : 'No names table.';
  $('names-drop').disabled = !state.names;
}

// The table becomes the page's when the engine takes it: read over the
// image when one is open, else over no image at all (the engine reads
// --names before the ROM, so a table it refuses is named first). A refused
// table shows the engine's message and the page keeps what it had.
async function useNames(file) {
  showError('');
  await work('reading the names table', async () => {
    const text = await file.text();
    try {
      if (state.original) {
        const info = await editor.info(state.image, {all: true, name: state.name, names: text});
        state.names = {file: file.name, text};
        state.info = info;
        refresh();
      } else {
        try {
          await editor.info(new Uint8Array(0), {names: text});
        } catch (error) {
          if (error.message.startsWith('--names ')) throw error;
        }
        state.names = {file: file.name, text};
      }
    } catch (error) {
      showError(error.message);
    }
    showNames();
    $('names-file').value = '';
  });
}

async function dropNames() {
  showError('');
  state.names = null;
  showNames();
  if (!state.original) return;
  await work('reading the image', async () => {
    try {
      state.info = await editor.info(state.image, options({all: true}));
      refresh();
    } catch (error) {
      showError(error.message);
    }
  });
}

$('names-file').addEventListener('change', () => $('names-file').files[0] && useNames($('names-file').files[0]));
$('names-drop').onclick = dropNames;

// ------------------------------------------------------------------ files in

$('rom-file').addEventListener('change', () => $('rom-file').files[0] && openRom($('rom-file').files[0]));
// The builder's sample, made by the engine in the worker, opened as a file.
$('try-sample').onclick = async () => {
  clearMessages();
  let bytes;
  try {
    bytes = await work('making the sample', () => editor.sample());
  } catch (error) {
    showError(`The sample could not be made: ${error.message}`);
    return;
  }
  await openRom(new File([bytes], 'sample.z64', {type: 'application/octet-stream'}));
};
$('patch-file').addEventListener('change', () => $('patch-file').files[0] && applyPatchFile($('patch-file').files[0]));
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (!file) return;
  if (/\.bps$/i.test(file.name)) {
    applyPatchFile(file);
  } else if (/\.txt$/i.test(file.name)) {
    useNames(file);
  } else {
    openRom(file);
  }
});

try {
  editor = await createEditor({onProgress: (text) => showProgress(text)});
  window.mapgrow = editor;
  $('try-sample').disabled = false;
  // The 3D view's context is made now, before any room asks for it.
  view3d.start();
  document.body.dataset.ready = '1';
} catch (error) {
  $('rom-file').disabled = true;
  showError(`The editor could not start: ${error.message}`);
}
