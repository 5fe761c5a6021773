// The page in a real browser (the system's chromium, headless, through
// playwright-core), served from build-web/site/ on 127.0.0.1. Every case's
// ROM, patch or report is compared byte for byte with what the native build
// of the same checkout makes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchChromium, makeRoomsBench, makeSample, runNative, sameBytes, sampleNames, samplePlan, scratchFolder, site,
        startServer, swapped} from './support.mjs';

const kStep = 20000;  // the longest any one step may take, in ms
const artifacts = path.resolve(process.env.MAPGROW_WEB_ARTIFACTS || path.join(site, '..', 'artifacts'));

let server;
let origin;
let browser;
let folder;
let sample;
let roomSample;  // the builder's sample with rooms
const outside = [];  // requests for anything not on the test's server

before(async () => {
  folder = scratchFolder('page');
  sample = new Uint8Array(fs.readFileSync(makeSample(folder)));
  roomSample = new Uint8Array(fs.readFileSync(makeSample(folder, 'rooms.z64', {rooms: true})));
  ({server, origin} = await startServer(site, kStep));
  browser = await launchChromium(kStep);
  fs.mkdirSync(artifacts, {recursive: true});
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  fs.rmSync(folder, {recursive: true, force: true});
});

// A fresh context (storage of its own) with the page
// loaded and ready; every request past the server is refused and noted.
async function openPage({width = 1280, height = 800, longTasks = false, url} = {}) {
  const context = await browser.newContext({viewport: {width, height}, acceptDownloads: true});
  const page = await context.newPage();
  page.setDefaultTimeout(kStep);
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(`${origin}/`) || url.startsWith('file://')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  if (longTasks) {
    await page.addInitScript(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => [Math.round(e.startTime), Math.round(e.duration)])))
          .observe({type: 'longtask', buffered: true});
    });
  }
  const afterLoad = [];
  page.on('request', (request) => {
    if (page.loaded && !request.url().startsWith('blob:')) afterLoad.push(request.url());
  });
  await page.goto(url || `${origin}/index.html`);
  await page.waitForSelector('body[data-ready="1"]');
  page.loaded = true;
  page.afterLoad = afterLoad;
  return {context, page};
}

async function settled(page) {
  await page.waitForFunction(() => !document.body.dataset.busy);
}

// Bytes past 50 MB go through a file, as playwright takes no larger buffer.
async function openRom(page, name, bytes) {
  let files = {name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes)};
  if (bytes.length > 50e6) {
    files = path.join(folder, name);
    fs.writeFileSync(files, bytes);
  }
  await page.setInputFiles('#rom-file', files);
  await page.waitForSelector('body[data-rom="1"]');
  await settled(page);
}

async function drop(page, name, bytes) {
  const transfer = await page.evaluateHandle(({name, data}) => {
    const text = atob(data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    return transfer;
  }, {name, data: Buffer.from(bytes).toString('base64')});
  await page.dispatchEvent('body', 'drop', {dataTransfer: transfer});
}

async function downloadOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  const file = await download.path();
  return {name: download.suggestedFilename(), bytes: new Uint8Array(fs.readFileSync(file))};
}

// The add form filled with Fields (its inputs' names to their text) and sent.
async function addActor(page, fields) {
  for (const [name, text] of Object.entries(fields)) await page.fill(`#add-actor [name=${name}]`, text);
  await page.click('#add-actor button[type=submit]');
  await settled(page);
}

async function planOf(page) {
  return JSON.parse(await page.inputValue('#plan'));
}

async function usePlan(page, plan) {
  await page.fill('#plan', typeof plan === 'string' ? plan : JSON.stringify(plan));
  await page.click('#use-plan');
  await settled(page);
}

// The native tool's edited ROM (and patch) for a plan over a ROM.
function nativeApply(rom, plan, name = 'sample.z64') {
  const ext = name.split('.').pop();
  const text = typeof plan === 'string' ? plan : JSON.stringify(plan);
  const edited = runNative(['apply', name, 'plan.json', '--output', `out.${ext}`], {[name]: rom, 'plan.json': text},
                           [`out.${ext}`]);
  const patched = runNative(['apply', name, 'plan.json', '--patch', 'out.bps'], {[name]: rom, 'plan.json': text},
                            ['out.bps']);
  assert.equal(edited.status, 0, 'the native tool refused the plan');
  return {rom: edited.files[`out.${ext}`], bps: patched.files['out.bps']};
}

async function expectRom(page, expected, name = 'sample-edited.z64') {
  const download = await downloadOf(page, '#download-rom');
  assert.equal(download.name, name);
  assert.ok(sameBytes(download.bytes, expected), 'the page\'s ROM differs from the native one');
  return download.bytes;
}

const where = {scene: 5, map: 0, header: -1};

describe('the page, against the native build', () => {
  test('the sample through the file chooser: summary, browsing, info --all --json', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    const summary = await page.textContent('#summary');
    assert.match(summary, /^sample\.z64: 0xBD5F30 bytes \(11\.8 MiB\) · big-endian · not compressed · checksum matches · 0x1FFF0 bytes free$/);
    assert.deepEqual(await page.$$eval('#scene option', (o) => o.map((x) => x.value)), ['5', '12', '40']);
    assert.equal(await page.$$eval('#actors tbody tr', (rows) => rows.length), 4);
    assert.equal(await page.$$eval('#plot .marker', (m) => m.length), 4);
    // Scene 40's alternate header 0 of map 1 reads its main header's objects.
    await page.selectOption('#scene', '40');
    await page.selectOption('#map', '1');
    await page.selectOption('#header', '0');
    assert.equal(await page.textContent('#header option[value="0"]'), 'alternate header 0, slot 0 at 0x28');
    await page.waitForFunction(() => document.getElementById('sharing').textContent !== '');
    assert.equal(await page.textContent('#sharing'), 'This header\'s object list shared with the main header.');
    await page.selectOption('#scene', '5');
    const info = await page.evaluate(async (data) => {
      const text = atob(data);
      const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
      return JSON.stringify(await window.mapgrow.info(bytes, {all: true}));
    }, Buffer.from(sample).toString('base64'));
    assert.deepEqual(JSON.parse(info), JSON.parse(runNative(['info', 'sample.z64', '--all', '--json'],
                                                           {'sample.z64': sample}).stdout));
    for (const width of [1280, 800]) {
      await page.setViewportSize({width, height: 800});
      await page.screenshot({path: path.join(artifacts, `page-${width}.png`), fullPage: true});
    }
    assert.deepEqual(page.afterLoad, []);
    await context.close();
  });

  test('a names table dropped or chosen: names beside numbers, a refused table not kept', async () => {
    const {context, page} = await openPage();
    const badNames = 'actor 0x10 Lantern\nactor 0x10 Crate\n';
    // Before any ROM: a refused table is named, a good one kept for the ROM.
    await drop(page, 'bad.txt', Buffer.from(badNames));
    await page.waitForSelector('#error:not([hidden])');
    await settled(page);
    assert.match(await page.textContent('#error'), /^--names "names\.txt": line 2: actor 0x0010 is named on line 1/);
    assert.equal(await page.textContent('#names-status'), 'No names table.');
    await drop(page, 'sample_names.txt', Buffer.from(sampleNames));
    await page.waitForSelector('#names-drop:not([disabled])');
    await settled(page);
    assert.equal(await page.isHidden('#error'), true);
    await openRom(page, 'sample.z64', sample);
    const nameCells = () => page.$$eval('#actors tbody tr', (rows) => rows.map((row) => row.cells[2].textContent));
    assert.deepEqual(await nameCells(), ['Lantern', 'Crate', 'Signpost', 'Torch']);
    assert.equal(await page.textContent('#names-status'), 'Names from sample_names.txt.');
    assert.deepEqual(await nameCells(), ['Lantern', 'Crate', 'Signpost', 'Torch']);
    assert.deepEqual(await page.$$eval('#objects li', (items) => items.map((item) => item.textContent)),
                     ['0: 0x0003 obj_common', '1: 0x0010 obj_lantern']);
    assert.match(await page.textContent('#plot .marker[data-index="1"] title'), /^actor 1: number 0x0011 \(Crate\), /);
    await page.focus('#plot .marker[data-index="1"]');
    assert.match(await page.textContent('#hover'), /^actor 1: number 0x0011 \(Crate\), /);
    const info = await page.evaluate(async ({data, names}) => {
      const text = atob(data);
      const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
      return JSON.stringify(await window.mapgrow.info(bytes, {all: true, names}));
    }, {data: Buffer.from(sample).toString('base64'), names: sampleNames});
    assert.deepEqual(JSON.parse(info), JSON.parse(runNative(['info', 'sample.z64', '--all', '--json', '--names', 'n.txt'],
                                                           {'sample.z64': sample, 'n.txt': sampleNames}).stdout));
    // A plan naming its object takes the table's name.
    const plan = {edits: [{add: {...where, objects: ['obj_flame']}}]};
    await usePlan(page, plan);
    assert.equal(await page.isHidden('#error'), true);
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(sample, {edits: [{add: {...where, objects: ['0x44']}}]}).rom);
    // A table the engine refuses: its message, and the table in use kept.
    await page.setInputFiles('#names-file', {name: 'bad.txt', mimeType: 'text/plain', buffer: Buffer.from(badNames)});
    await page.waitForSelector('#error:not([hidden])');
    await settled(page);
    assert.match(await page.textContent('#error'), /^--names "names\.txt": line 2: /);
    assert.equal(await page.textContent('#names-status'), 'Names from sample_names.txt.');
    assert.deepEqual(await nameCells(), ['Lantern', 'Crate', 'Signpost', 'Torch']);
    await page.focus('#names-drop');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#names-drop[disabled]');
    await settled(page);
    assert.equal(await page.textContent('#names-status'), 'No names table.');
    assert.deepEqual(await nameCells(), ['', '', '', '']);
    assert.equal(await page.textContent('#objects li'), '0: 0x0003');
    // Chosen again, through the labelled chooser.
    await page.getByLabel('Names table').setInputFiles({name: 'sample_names.txt', mimeType: 'text/plain',
                                                        buffer: Buffer.from(sampleNames)});
    await page.waitForSelector('#names-drop:not([disabled])');
    await settled(page);
    assert.deepEqual(await nameCells(), ['Lantern', 'Crate', 'Signpost', 'Torch']);
    assert.deepEqual(page.afterLoad, []);
    await context.close();
  });

  test('form add, then undo', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    await addActor(page, {number: '0x10', variable: '0x1', position: '-120, 0, 64', rotation: '0, 16384, 0'});
    await page.fill('#add-object [name=object]', '0x44');
    await page.press('#add-object [name=object]', 'Enter');
    await settled(page);
    const plan = {edits: [{add: {...where, actors: [{number: '0x10', variable: '0x1', position: [-120, 0, 64],
                                                     rotation: [0, 16384, 0]}]}},
                          {add: {...where, objects: ['0x44']}}]};
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(sample, plan).rom);
    await page.click('#undo');
    await settled(page);
    plan.edits.pop();
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(sample, plan).rom);
    await context.close();
  });

  test('form remove and set of the selected actor, remove of an object', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    await page.click('#actors tbody tr[data-index="2"]');
    await page.click('#remove-actor');
    await settled(page);
    await page.focus('#actors tbody tr[data-index="0"]');
    await page.keyboard.press('Enter');
    await page.fill('#set-actor [name=position]', '0, 100, 0');
    await page.fill('#set-actor [name=variable]', '0x7');
    await page.click('#set-actor button[type=submit]');
    await settled(page);
    await page.selectOption('#object-choice', '16');
    await page.click('#remove-object button[type=submit]');
    await settled(page);
    const plan = {edits: [{remove: {...where, actors: [2]}},
                          {set: {...where, actor: 0, variable: '0x7', position: [0, 100, 0]}},
                          {remove: {...where, objects: ['0x0010']}}]};
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(sample, plan).rom);
    await context.close();
  });

  test('over no floor (this sample has no collision), a drag or the arrow keys set the position with y kept', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    const box = await page.locator('#plot .marker[data-index="1"] circle').boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y - 30, {steps: 5});
    await page.mouse.up();
    await settled(page);
    const plan = await planOf(page);
    assert.equal(plan.edits.length, 1);
    const {set} = plan.edits[0];
    assert.equal(set.actor, 1);
    assert.equal(set.position[1], 4370);
    assert.ok(set.position[0] > 3856 && set.position[2] < 4884, JSON.stringify(set));
    await expectRom(page, nativeApply(sample, plan).rom);

    // The same by keyboard: two steps left, one up, then Enter.
    await page.focus('#plot .marker[data-index="3"]');
    for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowUp']) await page.keyboard.press(key);
    await page.keyboard.press('Enter');
    await settled(page);
    const moved = await planOf(page);
    assert.equal(moved.edits.length, 2);
    const keyed = moved.edits[1].set;
    assert.equal(keyed.actor, 3);
    assert.equal(keyed.position[1], 11052);
    assert.ok(keyed.position[0] < 10538 && keyed.position[2] < 11566, JSON.stringify(keyed));
    await expectRom(page, nativeApply(sample, moved).rom);
    await context.close();
  });

  test('the sample plan: ROM, patch, and the page\'s patch through the native patch', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    await usePlan(page, samplePlan);
    const native = nativeApply(sample, samplePlan);
    const rom = await expectRom(page, native.rom);
    const patch = await downloadOf(page, '#download-patch');
    assert.equal(patch.name, 'sample-edited.bps');
    assert.ok(sameBytes(patch.bytes, native.bps), 'the page\'s patch differs from the native one');
    const patched = runNative(['patch', 'sample.z64', 'p.bps', '--output', 'out.z64'],
                              {'sample.z64': sample, 'p.bps': patch.bytes}, ['out.z64']);
    assert.ok(sameBytes(patched.files['out.z64'], rom));
    const plan = await downloadOf(page, '#download-plan');
    assert.equal(plan.name, 'sample-plan.json');
    assert.deepEqual(JSON.parse(Buffer.from(plan.bytes).toString()), JSON.parse(samplePlan));
    await context.close();
  });

  test('a byte-swapped drop downloads a byte-swapped ROM', async () => {
    const {context, page} = await openPage();
    const rom = swapped(sample, 'byte-swapped');
    await drop(page, 'sample.v64', rom);
    await page.waitForSelector('body[data-rom="1"]');
    await settled(page);
    assert.match(await page.textContent('#summary'), /byte-swapped/);
    const plan = {edits: [{add: {...where, objects: ['0x44']}}]};
    await usePlan(page, plan);
    await expectRom(page, nativeApply(rom, plan, 'sample.v64').rom, 'sample-edited.v64');
    await context.close();
  });

  test('a refused edit shows the engine\'s message and leaves the ROM as it was', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    const kept = {edits: [{add: {...where, objects: ['0x44']}}]};
    await usePlan(page, kept);
    await usePlan(page, {edits: [...kept.edits, {remove: {scene: 5, map: 1, header: -1, actors: [99]}}]});
    assert.match(await page.textContent('#plan-error'), /^edits\[1\]\.remove\.actors\[0\]: map 1 of scene 5 has 5 actors/);
    assert.equal(await page.isHidden('#error'), true);
    assert.deepEqual(await planOf(page), kept);
    await expectRom(page, nativeApply(sample, kept).rom);
    await context.close();
  });

  test('a dropped patch gives the patched ROM', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    const native = nativeApply(sample, samplePlan);
    await drop(page, 'edits.bps', native.bps);
    await page.waitForSelector('#patched:not([hidden])');
    const patched = await downloadOf(page, '#download-patched');
    assert.equal(patched.name, 'sample-patched.z64');
    assert.ok(sameBytes(patched.bytes, native.rom));
    await context.close();
  });

  test('check\'s findings, as the native check gives them', async () => {
    // A map moved with the file table left as it was: check finds the entry.
    const edited = runNative(['add', 'sample.z64', '--scene', '5', '--map', '0', '--actors', '3', '--keep-file-table',
                              '--output', 'kept.z64'], {'sample.z64': sample}, ['kept.z64']).files['kept.z64'];
    const native = JSON.parse(runNative(['check', 'kept.z64', '--json'], {'kept.z64': edited}).stdout);
    assert.ok(native.findings.length > 0);
    const {context, page} = await openPage();
    await openRom(page, 'kept.z64', edited);
    await page.click('#check');
    await settled(page);
    const shown = await page.$$eval('#findings li', (items) => items.map((item) => item.textContent));
    assert.deepEqual(shown, native.findings.map((f) => `${f.kind} at 0x${f.offset.toString(16).toUpperCase()}: ${f.message}`));
    await context.close();
  });

  test('the plan is offered again after a reload, for the same ROM only', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    const plan = {edits: [{add: {...where, objects: ['0x44']}}]};
    await usePlan(page, plan);
    await page.reload();
    await page.waitForSelector('body[data-ready="1"]');
    const other = new Uint8Array(sample);
    other[other.length - 1] ^= 1;
    await openRom(page, 'other.z64', other);
    assert.equal(await page.isHidden('#offer'), true);
    await openRom(page, 'sample.z64', sample);
    await page.waitForSelector('#offer:not([hidden])');
    await page.click('#offer-restore');
    await settled(page);
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(sample, plan).rom);
    await context.close();
  });

  test('the page opened from disk (file://) makes the native ROM', async () => {
    const {context, page} = await openPage({url: `file://${path.join(site, 'mapgrow-file.html')}`});
    await openRom(page, 'sample.z64', sample);
    await usePlan(page, samplePlan);
    await expectRom(page, nativeApply(sample, samplePlan).rom);
    assert.deepEqual(page.afterLoad, []);
    await context.close();
  });

  test('a 64 MiB image is edited with no long task over 100 ms', async () => {
    const big = new Uint8Array(64 << 20);
    big.set(sample);
    const {context, page} = await openPage({longTasks: true});
    assert.ok(await page.evaluate(() => PerformanceObserver.supportedEntryTypes.includes('longtask')));
    // Opening the image and the edits, each replaying the plan over the
    // whole image in the worker; saving the download is the browser's.
    const from = await page.evaluate(() => performance.now());
    await openRom(page, 'big.z64', big);
    const plan = {edits: [{add: {...where, objects: ['0x44']}}]};
    await usePlan(page, plan);
    await page.click('#actors tbody tr[data-index="1"]');
    await page.click('#remove-actor');
    await settled(page);
    const to = await page.evaluate(() => performance.now());
    plan.edits.push({remove: {...where, actors: [1]}});
    assert.deepEqual(await planOf(page), plan);
    await expectRom(page, nativeApply(big, plan, 'big.z64').rom, 'big-edited.z64');
    const tasks = await page.evaluate(() => window.longTasks);
    const during = tasks.filter(([start, duration]) => start + duration >= from && start <= to);
    console.log(`64 MiB: long tasks [start, ms] ${JSON.stringify(tasks)}; opening and editing from ${Math.round(from)} to ${Math.round(to)}`);
    assert.ok(during.every(([, duration]) => duration <= 100), JSON.stringify(during));
    await context.close();
  });
});

// ------------------------------------------------------------------ the room

// The native `room --json` of a header.
function nativeRoom(rom, {scene, map, header = -1}) {
  const args = ['room', 'r.z64', String(scene), String(map), '--header', String(header), '--json'];
  const run = runNative(args, {'r.z64': rom});
  assert.equal(run.status, 0, run.stdout);
  return JSON.parse(run.stdout);
}

// The native engine's floor at (x, z): the height its dry run of an add
// with y = floor takes, or null where it finds no floor.
function nativeFloor(rom, {scene, map, header = -1}, x, z) {
  const run = runNative(['add', 'r.z64', '--scene', String(scene), '--map', String(map), '--header', String(header),
                         '--actor', `0x10,0,${x},floor,${z}`, '--grow', '--dry-run', '--json'], {'r.z64': rom});
  const report = JSON.parse(run.stdout);
  if (report.error) {
    assert.match(report.error.message, /^no floor at /);
    return null;
  }
  return Number(/y (-?\d+) from the floor at/.exec(report.edit)[1]);
}

// Where world (x, z) of the plot is on the screen, the plot scrolled into
// view first.
function screenOf(page, x, z) {
  return page.evaluate(([x, z]) => {
    const plot = document.getElementById('plot');
    plot.scrollIntoView({block: 'center'});
    const point = plot.createSVGPoint();
    point.x = x;
    point.y = z;
    const screen = point.matrixTransform(plot.getScreenCTM());
    return {x: screen.x, y: screen.y};
  }, [x, z]);
}

async function chooseHeader(page, {scene, map, header = -1}) {
  await page.selectOption('#scene', String(scene));
  await page.selectOption('#map', String(map));
  await page.selectOption('#header', String(header));
  await page.waitForSelector(`#plot[data-room="${scene}:${map}:${header}"]`);
  await settled(page);
}

const centroid = (vertices) => [0, 2].map((k) => vertices.reduce((sum, v) => sum + v[k], 0) / 3);
const ramp = {scene: 5, map: 0, header: -1};

describe('the page shows the room, on the builder\'s sample with rooms', () => {
  test('every header\'s polygons drawn are room --json\'s: index, kind and points; water boxes and the legend', async () => {
    const {context, page} = await openPage({height: 1100});
    await openRom(page, 'rooms.z64', roomSample);
    const info = JSON.parse(runNative(['info', 'r.z64', '--all', '--json'], {'r.z64': roomSample}).stdout);
    let drawn = 0;
    let noFloor = 0;
    for (const scene of info.scenes.filter((s) => s.maps && s.maps.length)) {
      for (const map of scene.maps) {
        for (const {header} of map.headers) {
          const place = {scene: scene.scene, map: map.map, header};
          await chooseHeader(page, place);
          const native = nativeRoom(roomSample, place);
          const shown = await page.$$eval('#plot polygon', (items) => items.map((p) => ({
            index: Number(p.dataset.polygon), kind: p.getAttribute('class'), points: p.getAttribute('points')})));
          const expected = native.collision.polygons.map((p) => ({
            index: p.index, kind: p.kind, points: p.vertices.map((v) => `${v[0]},${v[2]}`).join(' ')}));
          const byIndex = (a, b) => a.index - b.index;
          assert.deepEqual(shown.sort(byIndex), expected.sort(byIndex), JSON.stringify(place));
          const water = await page.$$eval('#plot rect.water', (items) => items.map((r) => ['x', 'y', 'width', 'height']
              .map((key) => Number(r.getAttribute(key)))));
          assert.deepEqual(water, native.collision.water_boxes.map((b) => [b.x, b.z, b.x_length, b.z_length]));
          // The markers of actors over no floor say so.
          const bare = await page.$$eval('#plot .marker.no-floor', (items) => items.map((m) => Number(m.dataset.index)));
          const expectedBare = native.collision.present ? native.actors.filter((a) => a.floor === null).map((a) => a.index) : [];
          assert.deepEqual(bare, expectedBare, JSON.stringify(place));
          noFloor += bare.length;
          drawn += shown.length;
        }
      }
    }
    assert.ok(drawn > 0, 'the sample shows no polygon at all');
    assert.ok(noFloor > 0, 'the sample\'s actor over no floor was not marked');
    // Floors are shaded by height, and the legend names the heights.
    await chooseHeader(page, ramp);
    const fills = await page.$$eval('#plot polygon.floor', (items) => new Set(items.map((p) => p.getAttribute('fill'))).size);
    const legend = await page.$$eval('#legend .swatch', (items) => items.length);
    assert.ok(fills >= 2 && legend >= fills, `${fills} shades, ${legend} in the legend`);
    assert.match(await page.textContent('#legend'), /^floors:y -?\d+ to -?\d+/);
    assert.equal(await page.$$eval('#plot path.mesh', (items) => items.length), 1);
    // The wheel zooms by the viewBox (the plot's units stay world units),
    // the markers keep their size on the screen, and the reset goes back.
    const viewBox = () => page.getAttribute('#plot', 'viewBox');
    const markerSize = async () => (await page.locator('#plot .marker[data-index="0"] circle').boundingBox()).width;
    const [wholeView, size] = [await viewBox(), await markerSize()];
    const middle = await screenOf(page, 15000, 15000);
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.wheel(0, -400);
    await page.waitForFunction((before) => document.getElementById('plot').getAttribute('viewBox') !== before, wholeView);
    const zoomedWidth = Number((await viewBox()).split(' ')[2]);
    assert.ok(zoomedWidth < Number(wholeView.split(' ')[2]) / 1.5, `${wholeView} to ${await viewBox()}`);
    assert.ok(Math.abs((await markerSize()) - size) < 0.5, 'a marker changed its size on the screen');
    await page.click('#plot-reset');
    assert.equal(await viewBox(), wholeView);
    for (const width of [1280, 800]) {
      await page.setViewportSize({width, height: 900});
      await page.screenshot({path: path.join(artifacts, `room-${width}.png`), fullPage: true});
    }
    await context.close();
  });

  test('a double-click on a floor fills the position with the engine\'s floor; the add there, in degrees, is the native add', async () => {
    const {context, page} = await openPage({height: 1100});
    await openRom(page, 'rooms.z64', roomSample);
    await chooseHeader(page, ramp);
    const native = nativeRoom(roomSample, ramp);
    const floor = native.collision.polygons.find((p) => p.kind === 'floor');
    const [wx, wz] = centroid(floor.vertices);
    const screen = await screenOf(page, wx, wz);
    await page.mouse.dblclick(screen.x, screen.y);
    await settled(page);
    const [x, y, z] = (await page.inputValue('#add-actor [name=position]')).split(',').map((part) => Number(part.trim()));
    const perPixel = await page.evaluate(() => {
      const plot = document.getElementById('plot');
      return plot.viewBox.baseVal.width / plot.clientWidth;
    });
    assert.ok(Math.abs(x - wx) <= perPixel + 1 && Math.abs(z - wz) <= perPixel + 1, JSON.stringify({x, z, wx, wz}));
    assert.equal(y, nativeFloor(roomSample, ramp, x, z));
    assert.equal(await page.$$eval('#plot .ghost', (items) => items.length), 1);
    await page.fill('#add-actor [name=rotation]', '0, 90deg, 0');
    await page.click('#add-actor button[type=submit]');
    await settled(page);
    assert.equal(await page.textContent('#done'), `added actor 4 (0x0010) at (${x}, ${y}, ${z}) to map 0 of scene 5`);
    assert.deepEqual((await planOf(page)).edits[0].add.actors[0].rotation, [0, '90deg', 0]);
    const added = runNative(['add', 'r.z64', '--scene', '5', '--map', '0', '--actor', `0x10,0x0,${x},${y},${z},0,90deg,0`,
                             '--output', 'out.z64'], {'r.z64': roomSample}, ['out.z64']);
    assert.equal(added.status, 0);
    await expectRom(page, added.files['out.z64'], 'rooms-edited.z64');
    // Where there is no floor, the form gets x and z and keeps its y: a
    // corner of the view where the native engine finds none.
    await page.fill('#add-actor [name=position]', '1, 77, 2');
    const view = await page.evaluate(() => {
      const box = document.getElementById('plot').viewBox.baseVal;
      return {x: box.x, y: box.y, width: box.width, height: box.height};
    });
    const corners = [[0.02, 0.02], [0.98, 0.02], [0.02, 0.98], [0.98, 0.98]].map(([u, v]) => [
      Math.round(view.x + u * view.width), Math.round(view.y + v * view.height)]);
    const bare = corners.find(([cx, cz]) => nativeFloor(roomSample, ramp, cx, cz) === null);
    assert.ok(bare, 'every corner of the view has a floor');
    const off = await screenOf(page, bare[0], bare[1]);
    await page.mouse.dblclick(off.x, off.y);
    await settled(page);
    const [, keptY] = (await page.inputValue('#add-actor [name=position]')).split(',').map((part) => part.trim());
    assert.equal(keptY, '77');
    assert.match(await page.textContent('#add-actor .form-error'), /^no floor at \(-?\d+, -?\d+\)/);
    await context.close();
  });

  test('a drag moves an actor along the floor, or at its height with "keep height"', async () => {
    const {context, page} = await openPage({height: 1100});
    await openRom(page, 'rooms.z64', roomSample);
    await chooseHeader(page, ramp);
    const drag = async (index, dx, dy) => {
      const box = await page.locator(`#plot .marker[data-index="${index}"] circle`).boundingBox();
      const x = box.x + box.width / 2, y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy, {steps: 5});
      await page.mouse.up();
      await settled(page);
    };
    await drag(1, 30, 20);
    const first = (await planOf(page)).edits[0].set;
    assert.equal(first.actor, 1);
    assert.equal(first.position[1], nativeFloor(roomSample, ramp, first.position[0], first.position[2]));
    assert.notEqual(first.position[1], 4370, 'the actor kept its height on a ramp');
    assert.match(await page.textContent('#done'), /^moved actor 1 \(0x0011\) to \(-?\d+, -?\d+, -?\d+\) in map 0 of scene 5, y from the floor$/);
    await page.check('#keep-height');
    await drag(2, -25, 15);
    const second = (await planOf(page)).edits[1].set;
    assert.equal(second.actor, 2);
    assert.equal(second.position[1], 7711);
    await expectRom(page, nativeApply(roomSample, await planOf(page), 'rooms.z64').rom, 'rooms-edited.z64');
    await context.close();
  });

  test('the 3D view draws the room, and a click on an actor selects it in the table, the plot and the form', async () => {
    const {context, page} = await openPage({height: 1100});
    await openRom(page, 'rooms.z64', roomSample);
    await chooseHeader(page, ramp);
    await page.waitForSelector('#view3d[data-drawn="5:0:-1"]');
    await page.waitForTimeout(200);
    const lit = await page.evaluate(() => {
      const view = document.getElementById('view3d');
      const copy = Object.assign(document.createElement('canvas'), {width: view.width, height: view.height});
      const context = copy.getContext('2d');
      context.drawImage(view, 0, 0);
      const {data} = context.getImageData(0, 0, copy.width, copy.height);
      let other = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - 0x20) + Math.abs(data[i + 1] - 0x25) + Math.abs(data[i + 2] - 0x2b) > 24) ++other;
      }
      return other / (data.length / 4);
    });
    assert.ok(lit > 0.02, `only ${(lit * 100).toFixed(2)} % of the 3D view is drawn`);
    const at = await page.evaluate(() => window.mapgrowView3d.projected(2));
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('#actors tbody tr.selected[data-index="2"]');
    assert.equal(await page.textContent('#selected-name'), 'actor 2');
    assert.equal(await page.getAttribute('#plot .marker.selected', 'data-index'), '2');
    assert.equal(await page.inputValue('#set-actor [name=position]'), '7197, 7711, 8225');
    // A double-click on a floor in 3D places, as from above.
    const floor = nativeRoom(roomSample, ramp).collision.polygons.find((p) => p.kind === 'floor');
    const middle = [0, 1, 2].map((k) => floor.vertices.reduce((sum, v) => sum + v[k], 0) / 3);
    const spot = await page.evaluate((point) => window.mapgrowView3d.project(point), middle);
    await page.mouse.dblclick(spot.x, spot.y);
    await settled(page);
    const [x, y, z] = (await page.inputValue('#add-actor [name=position]')).split(',').map((part) => Number(part.trim()));
    // A pixel of the view spans some 100 units of this room, more along a
    // ramp seen at a slant.
    assert.ok(Math.hypot(x - middle[0], z - middle[2]) < 1000, JSON.stringify({x, z, middle}));
    assert.equal(y, nativeFloor(roomSample, ramp, x, z));
    await page.screenshot({path: path.join(artifacts, 'room-3d.png'), fullPage: false});
    await context.close();
  });

  test('the forms take names, degrees, 0x numbers and floor, and pass them on as the plan takes them', async () => {
    const {context, page} = await openPage({height: 1100});
    await drop(page, 'sample_names.txt', Buffer.from(sampleNames));
    await page.waitForSelector('#names-drop:not([disabled])');
    await openRom(page, 'rooms.z64', roomSample);
    await chooseHeader(page, ramp);
    await addActor(page, {number: 'Crate', variable: '1f', position: '12000, floor, 0x1388', rotation: '0, 90deg, -22.5deg'});
    const plan = await planOf(page);
    assert.deepEqual(plan.edits[0].add.actors, [{number: 'Crate', variable: '0x1f', position: [12000, 'floor', 5000],
                                                rotation: [0, '90deg', '-22.5deg']}]);
    const y = nativeFloor(roomSample, ramp, 12000, 5000);
    assert.equal(await page.textContent('#done'), `added actor 4 (0x0011) at (12000, ${y}, 5000) to map 0 of scene 5`);
    const native = runNative(['add', 'r.z64', '--scene', '5', '--map', '0', '--names', 'n.txt', '--actor',
                              'Crate,1f,12000,floor,0x1388,0,90deg,-22.5deg', '--output', 'out.z64'],
                             {'r.z64': roomSample, 'n.txt': sampleNames}, ['out.z64']);
    assert.equal(native.status, 0);
    await expectRom(page, native.files['out.z64'], 'rooms-edited.z64');
    // Rotations in degrees, in the table and in the selected actor's form.
    const rotations = () => page.$$eval('#actors tbody tr[data-index="4"] td', (cells) => cells.slice(7).map((c) => c.textContent));
    assert.deepEqual(await rotations(), ['0', '16384', '-4096']);
    await page.check('#degrees');
    assert.deepEqual(await rotations(), ['0.0', '90.0', '-22.5']);
    await page.click('#actors tbody tr[data-index="4"]');
    assert.equal(await page.inputValue('#set-actor [name=rotation]'), '0.0deg, 90.0deg, -22.5deg');
    // The set form's floor: only the changed field goes into the edit.
    await page.fill('#set-actor [name=position]', '13000, floor, 5000');
    await page.click('#set-actor button[type=submit]');
    await settled(page);
    assert.deepEqual((await planOf(page)).edits[1], {set: {...ramp, actor: 4, position: [13000, 'floor', 5000]}});
    assert.equal(await page.textContent('#done'),
                 `changed actor 4 (0x0011) of map 0 of scene 5: position (13000, ${nativeFloor(roomSample, ramp, 13000, 5000)}, 5000)`);
    // The table keeps every column in view at 1280 px.
    const fits = await page.$eval('.table-wrap', (wrap) => wrap.scrollWidth <= wrap.clientWidth);
    assert.equal(fits, true, 'the actor table scrolls at 1280 px');
    await context.close();
  });

  test('a refused edit shows the engine\'s message next to its form, and the plan stays', async () => {
    const {context, page} = await openPage({height: 1100});
    await openRom(page, 'rooms.z64', roomSample);
    await chooseHeader(page, ramp);
    const bounds = nativeRoom(roomSample, ramp).collision.bounds;
    const x = bounds.max[0] + 1000, z = bounds.max[2] + 1000;
    await page.fill('#add-actor [name=position]', `${x}, floor, ${z}`);
    await page.click('#add-actor button[type=submit]');
    await settled(page);
    const native = runNative(['add', 'r.z64', '--scene', '5', '--map', '0', '--actor', `0x10,0,${x},floor,${z}`, '--json'],
                             {'r.z64': roomSample});
    const message = JSON.parse(native.stdout).error.message;
    assert.match(message, /^no floor at /);
    assert.equal(await page.textContent('#add-actor .form-error'), `edits[0].add.actors[0].position: ${message}`);
    assert.equal(await page.isHidden('#error'), true);
    assert.equal(await page.isHidden('#add-object .form-error'), true);
    assert.deepEqual(await planOf(page), {edits: []});
    // A field the page cannot read is named next to its form too.
    await page.fill('#add-object [name=object]', '');
    await page.fill('#add-object [name=object]', 'no-such-object');
    await page.click('#add-object button[type=submit]');
    await settled(page);
    assert.match(await page.textContent('#add-object .form-error'), /no-such-object/);
    assert.equal(await page.isHidden('#add-actor .form-error'), true);
    await context.close();
  });

  test('#try-sample makes the builder\'s sample in the page and opens it with its rooms', async () => {
    for (const url of [`${origin}/index.html`, `file://${path.join(site, 'mapgrow-file.html')}`]) {
      const {context, page} = await openPage({url});
      await page.click('#try-sample');
      await page.waitForSelector('body[data-rom="1"]');
      await page.waitForSelector('#plot[data-room]');
      await settled(page);
      assert.match(await page.textContent('#summary'), /^sample\.z64: /);
      assert.ok(await page.$$eval('#plot polygon', (items) => items.length) > 0, url);
      await expectRom(page, roomSample);
      assert.deepEqual(page.afterLoad, [], url);
      await context.close();
    }
  });

  test('a map of 20,000 triangles opens with no long task over 100 ms', async () => {
    const bench = makeRoomsBench(folder);
    const bytes = new Uint8Array(fs.readFileSync(bench.file));
    const place = {scene: bench.scene, map: bench.map, header: -1};
    const native = nativeRoom(bytes, place);
    assert.equal(native.mesh.triangles.length, 20000);
    const {context, page} = await openPage({longTasks: true});
    const from = await page.evaluate(() => performance.now());
    await openRom(page, 'rooms-bench.z64', bytes);
    await chooseHeader(page, place);
    await page.waitForSelector(`#view3d[data-drawn="${place.scene}:${place.map}:-1"]`);
    await page.waitForTimeout(300);
    const to = await page.evaluate(() => performance.now());
    assert.equal(await page.$$eval('#plot polygon', (items) => items.length), native.collision.polygons.length);
    const tasks = await page.evaluate(() => window.longTasks);
    const during = tasks.filter(([start, duration]) => start + duration >= from && start <= to);
    console.log(`20,000 triangles: long tasks [start, ms] ${JSON.stringify(during)}`);
    assert.ok(during.every(([, duration]) => duration <= 100), JSON.stringify(during));
    await context.close();
  });
});

test('no request left the test\'s server', () => {
  assert.deepEqual(outside, []);
});
