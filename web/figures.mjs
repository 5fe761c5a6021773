// Figures of the web module and the page on the sample ROM, beside the
// native build's: page ready after navigation, the first info, edit and
// patch after load and their medians, the native runs' user+sys time, the
// renderer's peak memory, and the .wasm's size. Run by bench/web after
// scripts/build-web (site in build-web/site/, native build in build/).
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, makeSample, mapgrow, samplePlanPath, scratchFolder, site, startServer} from './tests/support.mjs';

const rounds = Number(process.env.ROUNDS || 11);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const folder = scratchFolder('figures');
const samplePath = makeSample(folder);
const sample = fs.readFileSync(samplePath);

// The native command's user+sys seconds, from the kernel's own count.
function nativeCpu(args) {
  const script = 'import resource,subprocess,sys\n' +
                 'subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n' +
                 'u=resource.getrusage(resource.RUSAGE_CHILDREN)\nprint(u.ru_utime+u.ru_stime)';
  return Number(execFileSync('python3', ['-c', script, mapgrow, ...args], {cwd: folder, encoding: 'utf8'})) * 1000;
}

const native = {info: [], edit: [], patch: []};
for (let i = 0; i < rounds; ++i) {
  fs.copyFileSync(samplePath, path.join(folder, 'copy.z64'));
  native.info.push(nativeCpu(['info', 'copy.z64', '--json']));
  native.edit.push(nativeCpu(['apply', 'copy.z64', samplePlanPath, '--output', 'out.z64', '--json']));
  native.patch.push(nativeCpu(['apply', 'copy.z64', samplePlanPath, '--patch', 'out.bps', '--json']));
  fs.rmSync(path.join(folder, 'out.z64'), {force: true});
  fs.rmSync(path.join(folder, 'out.bps'), {force: true});
}

const {server, origin} = await startServer(site);
const browser = await launchChromium();
const page = await browser.newPage();
page.setDefaultTimeout(60000);
// The sample reaches the page as a user's file would: bytes, no text.
await page.route('**/sample.z64', (route) => route.fulfill({body: sample, contentType: 'application/octet-stream'}));
const readyStart = Date.now();
await page.goto(`${origin}/index.html`);
await page.waitForSelector('body[data-ready="1"]');
const ready = Date.now() - readyStart;
const inPage = await page.evaluate(async ({plan, rounds}) => {
  const bytes = new Uint8Array(await (await fetch('sample.z64')).arrayBuffer());
  const time = async (job) => {
    const start = performance.now();
    await job();
    return performance.now() - start;
  };
  const first = {
    info: await time(() => window.mapgrow.info(bytes)),
    edit: await time(() => window.mapgrow.apply(bytes, plan)),
    patch: await time(() => window.mapgrow.patch(bytes, plan)),
  };
  const runs = {info: [], edit: [], patch: []};
  for (let i = 0; i < rounds; ++i) {
    runs.info.push(await time(() => window.mapgrow.info(bytes)));
    runs.edit.push(await time(() => window.mapgrow.apply(bytes, plan)));
    runs.patch.push(await time(() => window.mapgrow.patch(bytes, plan)));
  }
  return {first, runs};
}, {plan: fs.readFileSync(samplePlanPath, 'utf8'), rounds});

// The renderer's peak resident memory (VmHWM): the renderers started by this
// browser, the one whose profile folder is playwright's.
let peak = 0;
const field = (pid, name) => {
  const match = new RegExp(`${name}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
};
const profile = 'playwright_chromiumdev_profile';
for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
  try {
    if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
    let ancestor = field(pid, 'PPid');
    let ours = false;
    for (let step = 0; step < 4 && ancestor > 1 && !ours; ++step) {
      ours = fs.readFileSync(`/proc/${ancestor}/cmdline`, 'utf8').includes(profile);
      ancestor = field(ancestor, 'PPid');
    }
    if (ours) peak = Math.max(peak, field(pid, 'VmHWM') / 1024);
  } catch {
    // a process that ended meanwhile
  }
}
await browser.close();
server.kill();
fs.rmSync(folder, {recursive: true, force: true});

const wasm = fs.readFileSync(path.join(site, 'mapgrow.wasm'));
const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`page ready after navigation: ${ready} ms`);
for (const what of ['info', 'edit', 'patch']) {
  const page = median(inPage.runs[what]);
  const cpu = median(native[what]);
  console.log(`${what}: first call ${ms(inPage.first[what])}, median ${ms(page)}; native user+sys median ${ms(cpu)}; ` +
              `ratio ${(page / cpu).toFixed(2)}`);
}
console.log(`renderer peak memory: ${peak.toFixed(0)} MiB`);
console.log(`.wasm: ${wasm.length} bytes, ${zlib.gzipSync(wasm, {level: 9}).length} gzipped`);
