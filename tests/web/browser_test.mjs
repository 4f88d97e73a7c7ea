// Browser test of the Korvane runtime's web page: Debian's headless Chromium driven by playwright-core.
// Usage: node browser_test.mjs <runtime_web_host program>. Exit 0 passed, 1 failed, 77 skipped (no Chromium).
//
// In the browser: upload a cartridge into SD (file chooser, progress bar) and see it listed, put it into a device
// slot, delete it; open a sub-folder and upload into it by dropping a file on the drop zone; list a game in the
// lobby and see its application key; see host slots numbered as the console numbers them and the log follow the
// changes. A page of another origin posts a form and a fetch at the runtime without the token, and posts KorvBus
// frames to the bus port (the HTTP header goes first, the frames in the body: they must never be carried out). From
// Node: a foreign Host header and a ".." name with the right token. Every probe must be refused and leave the SD
// folder, the device slots and kvconfig.ini as they were.
// With KZ_WEB_SHOTS=<folder>, the page is also saved as PNG screenshots there (wide and narrow).
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {chromium} from 'playwright-core';

const chromiumPath = '/usr/bin/chromium';
if (!fs.existsSync(chromiumPath)) {
  console.log(`skipped: ${chromiumPath} is not installed`);
  process.exit(77);
}
const hostProgram = process.argv[2];
if (!hostProgram) {
  console.error('usage: node browser_test.mjs <runtime_web_host>');
  process.exit(1);
}

function check(condition, what) {
  if (!condition) throw new Error('check failed: ' + what);
  console.log('ok - ' + what);
}

// A raw request, so that the Host header can be anything.
function rawRequest(port, method, target, headers, body = '') {
  return new Promise((resolve, reject) => {
    const request = http.request({host: '127.0.0.1', port, method, path: target, headers, setHost: false}, (response) => {
      let text = '';
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => resolve({status: response.statusCode, body: text}));
    });
    request.on('error', reject);
    request.end(body);
  });
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-browser-'));
const root = path.join(scratch, 'root');
const sd = path.join(root, 'SD');
fs.mkdirSync(sd, {recursive: true});
fs.writeFileSync(path.join(sd, 'keep.rom'), 'keep me');
fs.mkdirSync(path.join(sd, 'games'));
fs.writeFileSync(path.join(sd, 'games', 'inner.col'), 'inner');
for (const name of ['test1.rom', 'test10.rom', 'test2.rom']) fs.writeFileSync(path.join(sd, name), name);
fs.writeFileSync(path.join(root, 'secret.txt'), 'outside SD');
const image = Buffer.alloc(32 * 1024, 0);
for (let i = 0; i < image.length; i++) image[i] = (i * 7) & 0xff;
const upload = path.join(scratch, 'browser game.rom');
fs.writeFileSync(upload, image);

const host = spawn(hostProgram, [root], {stdio: ['pipe', 'pipe', 'inherit']});
const firstLine = await new Promise((resolve, reject) => {
  readline.createInterface({input: host.stdout}).once('line', resolve);
  host.once('exit', (code) => reject(new Error('runtime host exited with ' + code)));
});
const webPort = Number(/web=(\d+)/.exec(firstLine)[1]);
const busPort = Number(/boip=(\d+)/.exec(firstLine)[1]);

// KorvBus frames as the console sends them (adapter/korvbus.h): END, escaped packet, END.
function korvbusFrame(device, command, params, payload) {
  const packet = [device, command, 0, 0, 0];
  if (params.length === 0) packet.push(0x00);
  params.forEach((value, i) => packet.push(0x01 | (i + 1 < params.length ? 0x80 : 0)));  // one byte each
  packet.push(...params, ...payload);
  packet[2] = packet.length & 0xff;
  packet[3] = packet.length >> 8;
  let sum = 0;
  for (const byte of packet) {
    const t = sum + byte;
    sum = (t >> 8) + (t & 0xff);
  }
  packet[4] = sum & 0xff;
  const out = [0xc0];
  for (const byte of packet) {
    if (byte === 0xc0) out.push(0xdb, 0xdc);
    else if (byte === 0xdb) out.push(0xdb, 0xdd);
    else out.push(byte);
  }
  out.push(0xc0);
  return out;
}
// What the measured attack sent: device slot 1 set to SD's keep.rom and boot mode 1 (boot it next), then a NEW DISK.
const slotTable = new Array(8 * 38).fill(0);
for (let i = 0; i < 8; i++) slotTable[i * 38] = 0xff;
slotTable[38] = 0;
slotTable[39] = 1;
[...Buffer.from('keep.rom')].forEach((byte, i) => (slotTable[40 + i] = byte));
const attackFrames = [0xc0,
  ...korvbusFrame(0x70, 0xf1, [], slotTable),
  ...korvbusFrame(0x70, 0xd6, [1], []),
  ...korvbusFrame(0x70, 0xe7, [0], [0, 0x10, 0, 0, ...Buffer.from('planted.dsk'), 0])];
const base = `http://127.0.0.1:${webPort}`;

// The other site: a page on another port that tries to change the runtime's state without its token.
const evil = http.createServer((request, response) => {
  response.setHeader('Content-Type', 'text/html');
  response.end(`<!doctype html><body>
<form id="f" method="POST" action="${base}/api/delete"><input name="name" value="keep.rom"></form>
<script>
const frames = new Uint8Array(${JSON.stringify(attackFrames)});
fetch('http://127.0.0.1:${busPort}/', {method: 'POST', mode: 'no-cors', body: frames})
  .catch(() => {})
  .finally(() => fetch('${base}/api/delete', {method: 'POST', mode: 'no-cors', body: new URLSearchParams({name: 'keep.rom'})}))
  .catch(() => {}).finally(() => document.getElementById('f').submit());
</script></body>`);
});
await new Promise((resolve) => evil.listen(0, '127.0.0.1', resolve));
const evilPort = evil.address().port;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

let failed = false;
try {
  const page = await context.newPage();
  await page.goto(base + '/');
  await page.waitForSelector('body[data-ready="yes"]');
  check(await page.locator('#files tr[data-name="keep.rom"]').count() === 1, 'the SD folder is listed');

  const names = await page.locator('#files tbody tr').evaluateAll((rows) => rows.map((row) => row.dataset.name));
  check(JSON.stringify(names.filter((name) => name.startsWith('test'))) ===
        JSON.stringify(['test1.rom', 'test2.rom', 'test10.rom']), 'names sort as a person counts');
  check(await page.locator('#hosts tbody tr:first-child td:first-child').textContent() === '1',
        'host slots are numbered 1-8, as on the console');
  await page.locator('#hosts input[aria-label="host slot 2"]').fill('ftp://ann@127.0.0.1:2121/g');
  await page.locator('#hosts tbody tr:nth-child(2) button').click();
  await page.locator('#log', {hasText: 'web: host slot 2 is ftp://ann@127.0.0.1:2121/g'}).waitFor({timeout: 5000});
  check(true, 'a host slot takes a server from the page');

  await page.setInputFiles('#upload-file', upload);
  const row = page.locator('#files tr[data-name="browser game.rom"]');
  await row.waitFor();
  check(fs.readFileSync(path.join(sd, 'browser game.rom')).equals(image), 'the upload is listed and stored whole');
  check(await page.locator('#upload-progress').evaluate((bar) => !bar.hidden && bar.value === 100),
        'the progress bar shows the upload finished');
  await page.locator('#log', {hasText: 'web: uploaded browser game.rom'}).waitFor({timeout: 5000});
  check(true, 'the console log shows the upload');

  await row.locator('select.slot').selectOption({value: '1'});
  await row.locator('button.mount').click();
  await page.locator('#devices tr[data-slot="1"] td.file', {hasText: 'browser game.rom'}).waitFor();
  check(true, 'the cartridge is shown in device slot 2');

  page.once('dialog', (dialog) => dialog.accept());
  await row.locator('button.delete').click();
  await row.waitFor({state: 'detached'});
  check(!fs.existsSync(path.join(sd, 'browser game.rom')), 'delete removes the file after asking');

  // Into games/, then a file dropped on the drop zone lands there.
  await page.locator('#files button.folder', {hasText: 'games/'}).click();
  await page.locator('#sd-card[data-folder="games"] #files tr[data-name="inner.col"]').waitFor();
  check(await page.locator('#crumbs').textContent() === 'SD/games', 'the folder opens with its path shown');
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['dropped bytes'], 'dropped.rom'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
                                                                        cancelable: true}));
  });
  await page.locator('#files tr[data-name="dropped.rom"]').waitFor();
  check(fs.readFileSync(path.join(sd, 'games', 'dropped.rom'), 'utf8') === 'dropped bytes',
        'a dropped file is uploaded into the open folder');
  await page.locator('#files tr[data-name="dropped.rom"] button.mount').click();
  await page.locator('#devices tr[data-slot="0"] td.file', {hasText: 'games/dropped.rom'}).waitFor();
  check(true, 'a file of a sub-folder goes into a device slot with its path');
  await page.locator('#crumbs button', {hasText: 'SD'}).click();
  await page.locator('#sd-card[data-folder=""] #files tr[data-name="keep.rom"]').waitFor();

  // The lobby: a game that names a missing cartridge is refused, a good one is kept as an application key.
  const place = page.locator('#lobby tr[data-index="0"]');
  await place.locator('input.name').fill('Pong Net');
  await place.locator('input.image').fill('missing.rom');
  await place.locator('input.server').fill('127.0.0.1:6502');
  await place.locator('button.save').click();
  await page.locator('#message', {hasText: 'no such cartridge'}).waitFor();
  check(!fs.existsSync(path.join(root, 'data', 'appkeys', '4B5A-01-00.key')), 'a lobby game without its cartridge is refused');
  await place.locator('input.image').fill('games/inner.col');
  await place.locator('button.save').click();
  await page.locator('#message', {hasText: 'Lobby game 1 saved'}).waitFor();
  check(fs.readFileSync(path.join(root, 'data', 'appkeys', '4B5A-01-00.key'), 'latin1') ===
        ['Pong Net', 'games/inner.col', '127.0.0.1:6502', ''].join('\0'), 'the lobby game is stored as its application key');
  await page.locator('#appkeys td.preview', {hasText: 'Pong Net.games/inner.col.127.0.0.1:6502.'}).waitFor();
  check(await page.locator('#appkeys tbody tr').count() === 1, 'the application key is listed');
  check(await page.locator('#lobby tr[data-index="0"] input.name').inputValue() === 'Pong Net',
        'the lobby form shows the stored game');

  if (process.env.KZ_WEB_SHOTS) {
    const shots = process.env.KZ_WEB_SHOTS;
    await page.setViewportSize({width: 1280, height: 900});
    await page.screenshot({path: path.join(shots, 'web-page.png'), fullPage: true});
    await page.setViewportSize({width: 420, height: 900});
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({path: path.join(shots, 'web-page-narrow.png'), fullPage: false});
    await page.setViewportSize({width: 1280, height: 900});
  }

  await place.locator('button.remove').click();
  await page.locator('#message', {hasText: 'Lobby game 1 removed'}).waitFor();
  check(!fs.existsSync(path.join(root, 'data', 'appkeys', '4B5A-01-00.key')), 'removing the game removes its key');

  const token = await page.locator('meta[name="korvane-token"]').getAttribute('content');

  // Probes.
  const evilPage = await context.newPage();
  const refusal = evilPage.waitForResponse((r) => r.url() === base + '/api/delete' && r.request().method() === 'POST'
                                                    && r.request().resourceType() === 'document');
  await evilPage.goto(`http://127.0.0.1:${evilPort}/`);
  check((await refusal).status() === 403, 'a cross-site form post is refused');
  check(fs.readFileSync(path.join(sd, 'keep.rom'), 'utf8') === 'keep me', 'the cross-site posts changed nothing');
  check(!fs.existsSync(path.join(sd, 'planted.dsk')), 'frames posted to the bus port planted no file');
  const config = fs.existsSync(path.join(root, 'kvconfig.ini')) ? fs.readFileSync(path.join(root, 'kvconfig.ini'), 'utf8') : '';
  check(!config.includes('device1=0,1,keep.rom') && !config.includes('boot_mode=1'),
        'frames posted to the bus port set no device slot and no boot mode');
  const log = (await page.evaluate(async () => (await (await fetch('/api/status')).json()).log));
  check(log.includes('does not speak KorvBus'), 'the runtime closed the bus connection the page opened');

  const foreign = await rawRequest(webPort, 'POST', '/api/delete',
      {'Host': `evil.example:${webPort}`, 'X-Korvane-Token': token,
       'Content-Type': 'application/x-www-form-urlencoded'}, 'name=keep.rom');
  check(foreign.status === 421, 'a foreign Host header is refused');
  const dotdot = await rawRequest(webPort, 'POST', '/api/delete',
      {'Host': `127.0.0.1:${webPort}`, 'X-Korvane-Token': token,
       'Content-Type': 'application/x-www-form-urlencoded'}, 'name=..%2Fsecret.txt');
  check(dotdot.status === 403, 'a ".." name is refused');
  check(fs.existsSync(path.join(sd, 'keep.rom')) &&
        fs.readFileSync(path.join(root, 'secret.txt'), 'utf8') === 'outside SD', 'the probes changed nothing');
} catch (error) {
  console.error(error);
  failed = true;
} finally {
  await context.close();
  evil.close();
  host.stdin.end();
  await new Promise((resolve) => host.once('exit', resolve));
  fs.rmSync(scratch, {recursive: true, force: true});
  fs.rmSync(profile, {recursive: true, force: true});
}
process.exit(failed ? 1 : 0);
