// What the web tests share: the built site, the native build of the same
// checkout, the sample ROM and plan, and the native tool run on them.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.resolve(process.env.MAPGROW_SITE || path.join(root, 'build-web/site'));
export const nativeBuild = path.resolve(process.env.MAPGROW_NATIVE_BUILD || path.join(root, 'build'));
export const mapgrow = path.join(nativeBuild, 'mapgrow');
export const samplePlanPath = path.join(root, 'examples/sample_plan.json');
export const samplePlan = fs.readFileSync(samplePlanPath, 'utf8');
export const sampleNamesPath = path.join(root, 'examples/sample_names.txt');
export const sampleNames = fs.readFileSync(sampleNamesPath, 'utf8');

export function scratchFolder(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `mapgrow-web-${what}-`));
}

// A sample ROM made by the native builder: the classic one (without room
// geometry, the one these tests were written for) unless rooms is asked.
export function makeSample(folder, name = 'sample.z64', {rooms = false} = {}) {
  const file = path.join(folder, name);
  execFileSync(path.join(nativeBuild, 'make_sample_rom'), rooms ? [file] : ['--classic', file], {stdio: 'ignore'});
  return file;
}

// The bench image with big rooms (make_bench_rom --rooms), and the map it
// names as the one of 20,000 triangles: {file, scene, map}.
export function makeRoomsBench(folder, name = 'rooms.z64') {
  const file = path.join(folder, name);
  const said = execFileSync(path.join(nativeBuild, 'make_bench_rom'), ['--rooms', file], {encoding: 'utf8'});
  const [, map, scene] = /rooms: map (\d+) of scene (\d+) draws/.exec(said);
  return {file, scene: Number(scene), map: Number(map)};
}

// The native tool over copies of Files in a folder of its own: its status,
// output and the bytes of the files named in Outputs.
export function runNative(args, files, outputs = []) {
  const folder = scratchFolder('native');
  try {
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
    let status = 0;
    let stdout = '';
    try {
      stdout = execFileSync(mapgrow, args, {cwd: folder, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
                                            maxBuffer: 256 << 20});
    } catch (error) {
      status = error.status;
      stdout = error.stdout;
    }
    const out = {};
    for (const name of outputs) {
      const file = path.join(folder, name);
      out[name] = fs.existsSync(file) ? new Uint8Array(fs.readFileSync(file)) : null;
    }
    return {status, stdout, files: out};
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

// Byte order conversions, as the three orders of a cartridge image differ.
export function swapped(bytes, order) {
  const out = new Uint8Array(bytes);
  if (order === 'byte-swapped') {
    for (let i = 0; i + 1 < out.length; i += 2) [out[i], out[i + 1]] = [out[i + 1], out[i]];
  } else if (order === 'little-endian') {
    for (let i = 0; i + 3 < out.length; i += 4) {
      [out[i], out[i + 1], out[i + 2], out[i + 3]] = [out[i + 3], out[i + 2], out[i + 1], out[i]];
    }
  }
  return out;
}

export function sameBytes(a, b) {
  return a && b && a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

// Resolves to what Promise gives, or rejects once Ms have passed.
export function withTimeout(promise, what, ms) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
  })]).finally(() => clearTimeout(timer));
}

// Python's file server over Folder on 127.0.0.1, on a port it picks: the
// server and its origin. -u, as its port line could stay buffered otherwise.
export async function startServer(folder, ms = 20000) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'],
                       {cwd: folder, stdio: ['ignore', 'pipe', 'ignore']});
  const origin = await withTimeout(new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const port = /port (\d+)/.exec(text);
      if (port) resolve(`http://127.0.0.1:${port[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code})`)));
  }), 'the server\'s port line', ms);
  return {server, origin};
}

// The system's chromium, headless, through playwright-core (which starts it
// on a new empty profile folder of its own, and with --no-sandbox).
export async function launchChromium(ms = 20000) {
  const {chromium} = await import('playwright-core');
  return withTimeout(chromium.launch({
    executablePath: process.env.MAPGROW_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // WebGL through the software renderer, as headless chromium has no GPU.
    args: ['--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  }), 'starting chromium', ms);
}
