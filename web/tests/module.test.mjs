// The web module under node (the single-file build): the JS API against the
// native build of the same checkout, its errors, and a long run of calls
// that leaves the module's memory and file system as they were.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {makeSample, runNative, sameBytes, sampleNames, samplePlan, scratchFolder, site, swapped} from './support.mjs';

const {createEditor, MapgrowError} = await import(path.join(site, 'editor.js'));

let editor;
let sample;
let folder;

before(async () => {
  folder = scratchFolder('module');
  sample = new Uint8Array(fs.readFileSync(makeSample(folder)));
  editor = await createEditor();
});
after(() => fs.rmSync(folder, {recursive: true, force: true}));

describe('the JS API gives what the native tool gives', () => {
  test('info --all --json', async () => {
    const report = await editor.info(sample, {all: true});
    const native = runNative(['info', 'sample.z64', '--all', '--json'], {'sample.z64': sample});
    assert.deepEqual(report, JSON.parse(native.stdout));
  });

  test('a names table: info and check with --names, and a table the engine refuses', async () => {
    const files = {'sample.z64': sample, 'names.txt': sampleNames};
    for (const names of [sampleNames, new TextEncoder().encode(sampleNames)]) {
      const report = await editor.info(sample, {all: true, names});
      const native = runNative(['info', 'sample.z64', '--all', '--json', '--names', 'names.txt'], files);
      assert.deepEqual(report, JSON.parse(native.stdout));
      const map = report.scenes.find((s) => s.scene === 5).maps.find((m) => m.map === 0).headers[0];
      assert.deepEqual(map.actors.map((a) => a.name), ['Lantern', 'Crate', 'Signpost', 'Torch']);
      assert.deepEqual(map.object_names, ['obj_common', 'obj_lantern']);
    }
    const checked = await editor.check(sample, {names: sampleNames});
    assert.deepEqual(checked, JSON.parse(runNative(['check', 'sample.z64', '--json', '--names', 'names.txt'], files).stdout));
    // A plan may name its numbers when the table is given, and only then.
    const named = {edits: [{add: {scene: 5, map: 0, objects: ['obj_flame']}}]};
    const {rom} = await editor.apply(sample, named, {names: sampleNames});
    assert.ok(sameBytes(rom, (await editor.apply(sample, {edits: [{add: {scene: 5, map: 0, objects: ['0x44']}}]})).rom));
    await assert.rejects(editor.apply(sample, named), (error) => error instanceof MapgrowError && error.status === 2);
    await assert.rejects(editor.info(sample, {names: 'actor 0x10 Lantern\nactor 0x10 Crate\n'}), (error) => {
      assert.ok(error instanceof MapgrowError, String(error));
      assert.equal(error.kind, 'usage');
      assert.match(error.message, /^--names "names\.txt": line 2: /);
      return true;
    });
  });

  test('the sample with rooms: sample() is the native builder\'s, room() the native room --json, floor() its floor', async () => {
    const rooms = new Uint8Array(fs.readFileSync(makeSample(folder, 'rooms.z64', {rooms: true})));
    assert.ok(sameBytes(await editor.sample(), rooms), 'the module\'s sample differs from make_sample_rom\'s');
    const files = {'r.z64': rooms};
    const ramp = {scene: 5, map: 0};
    for (const header of [-1, 0]) {
      const native = runNative(['room', 'r.z64', '5', '0', '--header', String(header), '--json'], files);
      assert.deepEqual(await editor.room(rooms, {...ramp, header}), JSON.parse(native.stdout));
    }
    // The packed room holds the same numbers in typed arrays.
    const report = await editor.room(rooms, ramp);
    const packed = await editor.room(rooms, {...ramp, packed: true});
    assert.equal(packed.mesh.count, report.mesh.triangles.length);
    assert.deepEqual(Array.from(packed.mesh.positions.subarray(0, 9)),
                     report.mesh.triangles[0].vertices.flatMap((v) => v.slice(0, 3)));
    assert.deepEqual(Array.from(packed.collision.indices), report.collision.polygons.map((p) => p.index));
    assert.deepEqual(Array.from(packed.collision.corners), report.collision.polygons.flatMap((p) => p.vertices.flat()));
    // The floor, through a header with actors (a set's dry run) and through
    // one without (an add's), against the native add's y = floor.
    const info = JSON.parse(runNative(['info', 'r.z64', '5', '0', '--json'], files).stdout);
    const actors = info.actors.length;
    for (const [x, z] of [[12000, 5000], [515, 1543], [29999, 29998], [-31000, 31000]]) {
      const run = runNative(['add', 'r.z64', '--scene', '5', '--map', '0', '--actor', `0x10,0,${x},floor,${z}`, '--dry-run',
                             '--json'], files);
      const said = JSON.parse(run.stdout);
      const expected = said.error ? null : Number(/y (-?\d+) from the floor at/.exec(said.edit)[1]);
      if (said.error) assert.match(said.error.message, /^no floor at /);
      assert.equal(await editor.floor(rooms, {...ramp, x, z, actors, variable: info.actors[0].variable}), expected, `${x}, ${z}`);
      assert.equal(await editor.floor(rooms, {...ramp, x, z, actors: 0}), expected, `${x}, ${z}, by an add`);
    }
  });

  for (const order of ['big-endian', 'byte-swapped', 'little-endian']) {
    test(`apply and patch of the sample plan, ${order}`, async () => {
      const ext = {'big-endian': 'z64', 'byte-swapped': 'v64', 'little-endian': 'n64'}[order];
      const rom = swapped(sample, order);
      const name = `sample.${ext}`;
      const {rom: edited, report} = await editor.apply(rom, samplePlan, {name});
      const native = runNative(['apply', name, 'plan.json', '--output', `out.${ext}`],
                               {[name]: rom, 'plan.json': samplePlan}, [`out.${ext}`]);
      assert.equal(native.status, 0);
      assert.ok(sameBytes(edited, native.files[`out.${ext}`]), 'the edited ROM differs from the native one');
      assert.ok(!sameBytes(edited, rom));
      assert.match(report.notes, /^ROM : edited\.[a-z0-9]+$/m);

      const {bps} = await editor.patch(rom, JSON.parse(samplePlan), {name});
      const nativePatch = runNative(['apply', name, 'plan.json', '--patch', 'edits.bps'],
                                    {[name]: rom, 'plan.json': samplePlan}, ['edits.bps']);
      assert.ok(sameBytes(bps, nativePatch.files['edits.bps']), 'the patch differs from the native one');
      const {rom: patched} = await editor.applyPatch(rom, bps, {name});
      assert.ok(sameBytes(patched, edited));
    });
  }

  test('check and run', async () => {
    const report = await editor.check(sample);
    const native = runNative(['check', 'sample.z64', '--json'], {'sample.z64': sample});
    assert.deepEqual(report, JSON.parse(native.stdout));
    const version = await editor.run(['--version']);
    assert.equal(version.status, 0);
    assert.equal(version.stdout, runNative(['--version'], {}).stdout);
    const written = await editor.run(['add', 'r.z64', '--scene', '5', '--map', '0', '--object', '0x44', '--output', 'o.z64'],
                                     {'r.z64': sample});
    assert.equal(written.status, 0, written.stderr);
    assert.deepEqual(Object.keys(written.files).filter((name) => !name.endsWith('.dat')), ['o.z64']);
  });
});

describe('failures are MapgrowErrors and change nothing', () => {
  const cases = [
    {name: 'an edit the ROM cannot take', plan: {edits: [{remove: {scene: 5, map: 1, actors: [99]}}]},
     kind: 'refused', status: 1, edit: 0, message: /^edits\[0\]/},
    {name: 'a plan that does not parse', plan: '{"edits": [', kind: 'usage', status: 2},
    {name: 'an unknown key', plan: {edits: [{add: {scene: 5, map: 0, objects: ['0x44'], colour: 1}}]},
     kind: 'usage', status: 2, edit: 0},
    // Refused while the plan is read: counts, a NUL byte, a path that is no
    // regular file, a text longer than the bound (refused before the module
    // sees it).
    {name: 'a list longer than a map list holds', plan: {edits: [{add: {scene: 5, map: 0, objects: Array(256).fill(3)}}]},
     kind: 'usage', status: 2, edit: 0, message: /^edits\[0\]\.add\.objects: holds more than 255 items/},
    {name: 'a NUL byte after the plan', plan: '{"edits": [{"add": {"scene": 5, "map": 0, "objects": [3]}}]}\0{"not": json',
     kind: 'usage', status: 2, message: /holds a NUL byte at offset 60/},
    {name: 'a needs file that is a device', plan: {edits: [{add: {scene: 5, map: 0, objects: [3], needs: '/dev/urandom'}}]},
     kind: 'usage', status: 2, edit: 0, message: /"\/dev\/urandom" cannot be read: is a device/},
    {name: 'a plan longer than 64 MiB', plan: `{"edits": [], "x": "${'a'.repeat(64 * 1024 * 1024)}"}`,
     kind: 'usage', status: 2, message: /more than 64 MiB/},
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const copy = new Uint8Array(sample);
      await assert.rejects(editor.apply(copy, c.plan), (error) => {
        assert.ok(error instanceof MapgrowError, String(error));
        assert.equal(error.kind, c.kind);
        assert.equal(error.status, c.status);
        if (c.edit !== undefined) assert.equal(error.edit, c.edit);
        if (c.message) assert.match(error.message, c.message);
        return true;
      });
      assert.ok(sameBytes(copy, sample));
    });
  }
  test('an image that is no ROM', async () => {
    await assert.rejects(editor.info(new Uint8Array(100)), (error) => error instanceof MapgrowError && error.status !== 0);
  });
});

test('1,000 calls leave memory and the file system as they were', async () => {
  const plan = {edits: [{add: {scene: 5, map: 0, objects: ['0x44']}}]};
  const refused = {edits: [{remove: {scene: 5, map: 1, actors: [99]}}]};
  const call = async (i) => {
    switch (i % 5) {
      case 0: return editor.apply(sample, plan);
      case 1: return editor.apply(sample, refused).catch((error) => error);
      case 2: return editor.info(sample, {scene: 5, map: 0});
      case 3: return editor.run(['info', 'r.z64', '40'], {'r.z64': sample});
      default: return editor.patch(sample, plan);
    }
  };
  // One round first, so that what the module keeps for good (its heap's
  // high-water mark, the runtime's own state) is there before measuring.
  for (let i = 0; i < 10; ++i) await call(i);
  const start = await editor.usage();
  for (let i = 0; i < 1000; ++i) await call(i);
  assert.deepEqual(await editor.usage(), start);
  assert.ok(!start.root.includes('call'), `left behind: ${start.root}`);
});
