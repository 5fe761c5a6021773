// The page in a real browser (the system's chromium, headless, through
// playwright-core), served from build-web/site/ on 127.0.0.1. Every case's
// ROM, patch or report is compared byte for byte with what the native build
// of the same checkout makes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchChromium, makeSample, runNative, sameBytes, samplePlan, scratchFolder, site, startServer,
        swapped} from './support.mjs';

const kStep = 20000;  // the longest any one step may take, in ms
const artifacts = path.resolve(process.env.MAPGROW_WEB_ARTIFACTS || path.join(site, '..', 'artifacts'));

let server;
let origin;
let browser;
let folder;
let sample;
const outside = [];  // requests for anything not on the test's server

before(async () => {
  folder = scratchFolder('page');
  sample = new Uint8Array(fs.readFileSync(makeSample(folder)));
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

  test('form add, then undo', async () => {
    const {context, page} = await openPage();
    await openRom(page, 'sample.z64', sample);
    await page.fill('#add-actor [name=number]', '0x10');
    await page.fill('#add-actor [name=variable]', '0x1');
    await page.fill('#add-actor [name=position]', '-120, 0, 64');
    await page.fill('#add-actor [name=rotation]', '0, 16384, 0');
    await page.click('#add-actor button[type=submit]');
    await settled(page);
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

  test('a drag of a marker, or its arrow keys, sets its position, y kept', async () => {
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
    assert.match(await page.textContent('#error'), /^edits\[1\]\.remove\.actors\[0\]: map 1 of scene 5 has 5 actors/);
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

test('no request left the test\'s server', () => {
  assert.deepEqual(outside, []);
});
