// The web configuration page's HTML, script and style. The script builds every row with DOM calls and textContent,
// never from HTML text, because file names, lobby names and key contents come from the user or from cartridges. It
// sends the page's token with every change. Uploads go through XMLHttpRequest because fetch reports no upload
// progress. The status is polled every two seconds for the live parts (state at a glance, slots, keys, log); the
// folder and the lobby form are redrawn only after a change, so a poll never overwrites what the user is typing.
#include <string>

#include "rt_web.h"

// Supplies the three texts of the configuration page: HTML built around a token, and a fixed
// script and style sheet. The HTML is an empty frame that loads /app.css and /app.js; the script
// takes the token from the meta element, fills the tables from the JSON routes and sends the token
// back with each change. The three are tied together by names alone: the script finds elements by
// their ids, and the style sheet matches those ids and the classes the script sets, so a name
// changed in one has to be changed in the others.
std::string rt_web_page_html(const std::string& token) {
    // The token is put into the attribute as it stands, with no HTML escaping, so it must hold no
    // quote or markup characters. The script is loaded with defer because it looks up elements as
    // soon as it runs, and they must have been parsed by then. The literal has no delimiter of its
    // own, so a closing parenthesis followed directly by a double quote would end it in the middle
    // of the page.
    return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="korvane-token" content=")" +
           token + R"(">
<title>Korvane adapter</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<header>
<h1>Korvane adapter</h1>
<ul id="glance" aria-label="State at a glance"></ul>
</header>
<p id="message" role="status"></p>
<main>
<section class="card wide" id="sd-card">
<h2>SD card</h2>
<nav id="crumbs" aria-label="Folder"></nav>
<label id="drop" for="upload-file">
<span>Drop files here to upload them into this folder, or <u>choose files</u></span>
<input type="file" id="upload-file" multiple>
</label>
<progress id="upload-progress" max="100" value="0" hidden></progress>
<table id="files"><thead><tr><th>Name</th><th class="num">Size</th><th>Device slot</th><th></th></tr></thead>
<tbody></tbody></table>
<p class="empty" id="files-empty" hidden>This folder is empty.</p>
</section>
<section class="card wide">
<h2>Device slots</h2>
<table id="devices"><thead><tr><th>Slot</th><th>Host</th><th>File</th><th>Mode</th><th></th></tr></thead>
<tbody></tbody></table>
</section>
<section class="card">
<h2>Host slots</h2>
<table id="hosts"><thead><tr><th>Slot</th><th>Folder or server</th><th>Mounted</th><th></th></tr></thead><tbody></tbody></table>
</section>
<section class="card">
<h2>Boot mode</h2>
<select id="boot-mode" aria-label="Boot mode">
<option value="0">Start the CONFIG client</option>
<option value="1">Boot the cartridge in device slot 1</option>
</select>
<p class="hint">Takes effect when the console starts. Reset to CONFIG (F6) always brings the CONFIG client back.</p>
</section>
<section class="card wide">
<h2>Game lobby</h2>
<p class="hint">The games the CONFIG client's lobby offers. Playing one boots its cartridge from SD and leaves its
server address in application key KZ 2/0 for the game to read.</p>
<table id="lobby"><thead><tr><th>#</th><th>Name</th><th>Cartridge in SD</th><th>Server (host:port)</th><th></th></tr>
</thead><tbody></tbody></table>
<datalist id="cartridges"></datalist>
</section>
<section class="card wide">
<h2>Application keys</h2>
<p class="hint">Small files cartridges keep here: high scores, settings, the lobby.</p>
<table id="appkeys"><thead><tr><th>Creator</th><th class="num">App</th><th class="num">Key</th><th class="num">Bytes</th>
<th>Content</th></tr></thead><tbody></tbody></table>
<p class="empty" id="appkeys-empty" hidden>No cartridge has kept a key yet.</p>
</section>
<section class="card wide">
<h2>Console log <span class="live" id="live">live</span></h2>
<pre id="log"></pre>
</section>
</main>
</body>
</html>
)";
}

// Every button goes through act: it posts, shows the outcome, lets redraw clear hostsDrawn or
// lobbyDrawn on success, then calls refresh, which rebuilds tables whose flag is false. Clearing
// the flag after refresh would leave the old rows standing. Slots are sent from 0 and shown from
// 1; host 255 marks an empty device slot. Uploads run one by one and share a bar: with files of
// 100 and 300 bytes and half the second sent, it shows 100 * (100 + 150) / 400, rounded to 63. A
// total of 0 becomes 1 to avoid dividing by zero.
const char* const rt_web_page_script = R"JS('use strict';
const token = document.querySelector('meta[name="korvane-token"]').content;
const cartridgePattern = /\.(rom|col|cv|bin)$/i;
let folder = '';
let lobbyDrawn = false;
let hostsDrawn = false;

function show(text, failed) {
  const message = document.getElementById('message');
  message.textContent = text;
  message.className = failed ? 'failed' : 'done';
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function cell(row, content, className) {
  const td = element('td', className);
  if (content instanceof Node) td.appendChild(content); else td.textContent = content;
  row.appendChild(td);
  return td;
}

function button(label, className, action) {
  const b = element('button', className, label);
  b.type = 'button';
  b.addEventListener('click', action);
  return b;
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + ' B';
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(bytes < 10240 ? 1 : 0) + ' KiB';
  return (bytes / 1024 / 1024).toFixed(1) + ' MiB';
}

async function post(path, fields) {
  const response = await fetch(path, {
    method: 'POST',
    headers: {'X-Korvane-Token': token},
    body: new URLSearchParams(fields),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(text || response.statusText);
  return text;
}

// Runs a change, says how it went, then redraws (`redraw` learns whether the change went through).
async function act(what, work, redraw) {
  let done = false;
  try {
    await work();
    show(what, false);
    done = true;
  } catch (error) {
    show('Failed: ' + error.message, true);
  }
  if (redraw) await redraw(done);
  await refresh();
}

// --- SD folder ---

function crumbs() {
  const nav = document.getElementById('crumbs');
  nav.replaceChildren();
  const parts = folder ? folder.split('/') : [];
  nav.appendChild(button('SD', 'crumb', () => openFolder('')));
  parts.forEach((part, i) => {
    nav.appendChild(element('span', 'sep', '/'));
    nav.appendChild(button(part, 'crumb', () => openFolder(parts.slice(0, i + 1).join('/'))));
  });
}

function inFolder(name) {
  return folder ? folder + '/' + name : name;
}

function fileRow(file) {
  const row = element('tr');
  row.dataset.name = file.name;
  if (file.dir) {
    cell(row, button(file.name + '/', 'folder', () => openFolder(inFolder(file.name))));
    cell(row, '', 'num');
    cell(row, '');
    cell(row, '');
    return row;
  }
  cell(row, element('span', cartridgePattern.test(file.name) ? 'name cart' : 'name disk', file.name));
  cell(row, sizeText(file.size), 'num');
  const slot = element('select', 'slot');
  slot.setAttribute('aria-label', 'Device slot for ' + file.name);
  for (let i = 0; i < 8; i++) slot.add(new Option(String(i + 1), String(i)));
  const mode = element('select', 'mode');
  mode.setAttribute('aria-label', 'Mode for ' + file.name);
  mode.add(new Option('read-only', '1'));
  mode.add(new Option('read-write', '2'));
  const holder = element('span', 'mount-controls');
  holder.append(slot, mode, button('Mount', 'mount', () => act('Put ' + file.name + ' into device slot ' +
      (Number(slot.value) + 1), () => post('/api/mount', {dir: folder, name: file.name, slot: slot.value,
                                                            mode: mode.value}))));
  cell(row, holder);
  cell(row, button('Delete', 'delete', () => {
    if (!window.confirm('Delete ' + file.name + '?')) return;
    act('Deleted ' + file.name, () => post('/api/delete', {dir: folder, name: file.name}), loadFolder);
  }));
  return row;
}

async function loadFolder() {
  const response = await fetch('/api/folder?' + new URLSearchParams({dir: folder}));
  if (!response.ok) {
    show('Failed: ' + await response.text(), true);
    folder = '';
    return;
  }
  const listing = await response.json();
  crumbs();
  const body = document.querySelector('#files tbody');
  body.replaceChildren(...listing.entries.map(fileRow));
  document.getElementById('files-empty').hidden = listing.entries.length > 0;
  document.getElementById('sd-card').dataset.folder = folder;
}

async function openFolder(path) {
  folder = path;
  await loadFolder();
}

function uploadOne(file, progress) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('POST', '/api/upload?' + new URLSearchParams({dir: folder, name: file.name}));
    request.setRequestHeader('X-Korvane-Token', token);
    request.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable) progress(event.loaded / event.total);
    });
    request.addEventListener('load', () => request.status === 200 ? resolve()
        : reject(new Error(request.responseText || request.statusText)));
    request.addEventListener('error', () => reject(new Error('the runtime did not answer')));
    request.send(file);
  });
}

async function upload(files) {
  const list = Array.from(files);
  if (!list.length) return;
  const bar = document.getElementById('upload-progress');
  const total = list.reduce((sum, file) => sum + file.size, 0) || 1;
  let done = 0;
  bar.hidden = false;
  bar.value = 0;
  await act('Uploaded ' + list.map((file) => file.name).join(', '), async () => {
    for (const file of list) {
      await uploadOne(file, (part) => { bar.value = Math.round(100 * (done + part * file.size) / total); });
      done += file.size;
    }
    bar.value = 100;
  }, loadFolder);
}

const drop = document.getElementById('drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => { event.preventDefault(); drop.classList.add('over'); });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  upload(event.dataTransfer.files);
});
document.getElementById('upload-file').addEventListener('change', (event) => {
  upload(event.target.files).then(() => { event.target.value = ''; });
});

// --- slots, lobby, keys, glance ---

function fillDevices(devices, hosts) {
  const body = document.querySelector('#devices tbody');
  body.replaceChildren();
  for (const device of devices) {
    const row = element('tr');
    row.dataset.slot = String(device.slot);
    const empty = device.host === 255 || !device.file;
    cell(row, String(device.slot + 1));
    cell(row, empty ? '' : (hosts[device.host] && hosts[device.host].name) || String(device.host + 1));
    cell(row, empty ? '(empty)' : device.file, empty ? 'file muted' : 'file');
    cell(row, empty ? '' : ((device.mode & 3) === 2 ? 'read-write' : 'read-only') +
        (device.mounted ? ', mounted' : ''));
    cell(row, empty ? '' : button('Eject', 'eject', () => act('Emptied device slot ' + (device.slot + 1),
        () => post('/api/eject', {slot: String(device.slot)}))));
    body.appendChild(row);
  }
}

// Slots 2-8 take a folder of the runtime or a server (ftp://user@host/path; its password lives in the runtime's
// netrc file, never here). Drawn once, like the lobby, so a refresh never wipes what is being typed.
function fillHosts(hosts) {
  const body = document.querySelector('#hosts tbody');
  body.replaceChildren();
  for (const host of hosts) {
    const row = element('tr');
    cell(row, String(host.slot + 1));  // numbered as the console shows them
    if (host.slot === 0) {
      cell(row, host.name);
      cell(row, 'yes');
      cell(row, '');
    } else {
      const name = element('input', 'host-name');
      name.value = host.name;
      name.placeholder = 'folder or ftp://user@host/path';
      name.maxLength = 31;
      name.setAttribute('aria-label', 'host slot ' + (host.slot + 1));
      cell(row, name);
      cell(row, host.name ? (host.mounted ? 'yes' : 'no') : '');
      cell(row, button('Save', 'save', () => act('Host slot ' + (host.slot + 1) + ' saved',
          () => post('/api/host', {slot: String(host.slot), name: name.value, mount: '1'}), redrawHosts)));
    }
    body.appendChild(row);
  }
}

async function redrawHosts(done) {
  if (done) hostsDrawn = false;
}

function fillLobby(lobby) {
  const body = document.querySelector('#lobby tbody');
  body.replaceChildren();
  lobby.forEach((game, index) => {
    const row = element('tr');
    row.dataset.index = String(index);
    const input = (name, value, placeholder) => {
      const field = element('input', name);
      field.value = value || '';
      field.placeholder = placeholder;
      field.setAttribute('aria-label', name + ' of game ' + (index + 1));
      return field;
    };
    const name = input('name', game && game.name, 'Name');
    const image = input('image', game && game.image, 'game.rom');
    image.setAttribute('list', 'cartridges');
    const server = input('server', game && game.server, 'host:port');
    cell(row, String(index + 1));
    cell(row, name);
    cell(row, image);
    cell(row, server);
    const actions = element('span', 'row-actions');
    actions.append(button('Save', 'save', () => act('Lobby game ' + (index + 1) + ' saved',
        () => post('/api/lobby', {index: String(index), name: name.value, image: image.value,
                                  server: server.value}), redrawLobby)));
    if (game) {
      actions.append(button('Remove', 'remove', () => act('Lobby game ' + (index + 1) + ' removed',
          () => post('/api/lobby', {index: String(index), name: ''}), redrawLobby)));
    }
    cell(row, actions);
    body.appendChild(row);
  });
}

// After a refused save the form keeps what the user typed, so it can be mended.
async function redrawLobby(done) {
  if (done) lobbyDrawn = false;
}

function hexCreator(creator) {
  const high = creator >> 8, low = creator & 255;
  const letters = [high, low].every((c) => c >= 32 && c < 127) ? ' (' + String.fromCharCode(high, low) + ')' : '';
  return creator.toString(16).toUpperCase().padStart(4, '0') + letters;
}

function fillKeys(keys) {
  const body = document.querySelector('#appkeys tbody');
  body.replaceChildren();
  for (const key of keys) {
    const row = element('tr');
    cell(row, hexCreator(key.creator));
    cell(row, String(key.application), 'num');
    cell(row, String(key.key), 'num');
    cell(row, String(key.size), 'num');
    cell(row, key.preview, 'preview');
    body.appendChild(row);
  }
  document.getElementById('appkeys-empty').hidden = keys.length > 0;
}

// Boot mode 1 with no cartridge in device slot 1 starts the CONFIG client all the same: say so.
function bootText(status) {
  if (status.boot_mode !== 1) return 'CONFIG client';
  const first = status.devices[0];
  const ready = first.host !== 255 && cartridgePattern.test(first.file);
  return ready ? 'device slot 1: ' + first.file : 'CONFIG client (no cartridge in slot 1)';
}

function fillGlance(status) {
  const glance = document.getElementById('glance');
  const used = status.devices.filter((device) => device.host !== 255 && device.file).length;
  const network = status.network.connected
    ? status.network.interface + ' ' + status.network.address : 'not connected';
  const items = [
    ['Runtime', status.version], ['Computer', status.hostname], ['Network', network],
    ['Boot', bootText(status)],
    ['Device slots', used + ' of 8 in use'], ['SSID for games', status.ssid || '(none)'],
  ];
  glance.replaceChildren(...items.map(([label, value]) => {
    const item = element('li');
    item.append(element('span', 'label', label), element('span', 'value', value));
    return item;
  }));
  glance.firstChild.classList.toggle('offline', !status.network.connected);
}

function fillCartridges(files) {
  const list = document.getElementById('cartridges');
  list.replaceChildren(...files.filter((file) => !file.dir && cartridgePattern.test(file.name))
      .map((file) => new Option(file.name)));
}

async function refresh() {
  let status;
  try {
    const response = await fetch('/api/status');
    if (!response.ok) throw new Error(response.statusText);
    status = await response.json();
  } catch (error) {
    document.getElementById('live').className = 'live lost';
    return;
  }
  document.getElementById('live').className = 'live';
  fillGlance(status);
  fillDevices(status.devices, status.hosts);
  if (!hostsDrawn) {
    fillHosts(status.hosts);
    hostsDrawn = true;
  }
  fillKeys(status.appkeys);
  fillCartridges(status.files);
  if (!lobbyDrawn) {
    fillLobby(status.lobby);
    lobbyDrawn = true;
  }
  const bootMode = document.getElementById('boot-mode');
  if (document.activeElement !== bootMode) bootMode.value = String(status.boot_mode);
  const log = document.getElementById('log');
  if (log.textContent !== status.log) {
    const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    log.textContent = status.log;
    if (atEnd) log.scrollTop = log.scrollHeight;
  }
  document.body.dataset.ready = 'yes';
}

document.getElementById('boot-mode').addEventListener('change', (event) => {
  act('Boot mode set: ' + event.target.selectedOptions[0].textContent,
      () => post('/api/bootmode', {mode: event.target.value}));
});

loadFolder().then(refresh);
setInterval(refresh, 2000);
)JS";

// Several rules depend on state the script sets as classes: failed or done on the message, over on
// the drop area, offline on the glance list and lost on the live mark, whose warning text exists
// only here. The file input is hidden, yet clicking the drop area still opens the file chooser
// because that area is the input's label. Cards have a minimum width of 0 so that a wide table
// scrolls inside its card instead of stretching the grid. Columns are at least 22rem wide, which
// is too much for small screens, so below 40rem the grid falls to one column.
const char* const rt_web_page_style = R"CSS(:root {
  --ink: #1d2430; --muted: #6b7482; --line: #dfe3ea; --paper: #ffffff; --back: #f2f4f8;
  --accent: #1f6feb; --accent-soft: #e7f0ff; --good: #1a7f37; --bad: #b42318;
  color-scheme: light;
}
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; color: var(--ink);
  background: var(--back); }
header { background: #13233f; color: #fff; padding: 1rem 1.5rem 0.8rem; }
h1 { margin: 0 0 0.6rem; font-size: 1.35rem; font-weight: 600; letter-spacing: 0.02em; }
h2 { margin: 0 0 0.7rem; font-size: 1.05rem; font-weight: 600; }
#glance { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: 0.5rem; }
#glance li { background: rgba(255, 255, 255, 0.1); border-radius: 0.5rem; padding: 0.3rem 0.7rem; display: flex;
  flex-direction: column; min-width: 8rem; }
#glance li.offline .value { color: #ffb4a9; }
#glance .label { font-size: 0.72rem; text-transform: uppercase; letter-spacing: 0.06em; opacity: 0.7; }
#glance .value { font-weight: 600; word-break: break-all; }
#message { margin: 0.8rem 1.5rem 0; min-height: 1.4em; font-weight: 600; }
#message.failed { color: var(--bad); }
#message.done { color: var(--good); }
main { display: grid; grid-template-columns: repeat(auto-fit, minmax(22rem, 1fr)); gap: 1rem; padding: 0.8rem 1.5rem 2rem; }
.card { background: var(--paper); border: 1px solid var(--line); border-radius: 0.7rem; padding: 1rem 1.1rem;
  min-width: 0; overflow-x: auto; }
.card.wide { grid-column: 1 / -1; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid var(--line); padding: 0.35rem 0.5rem; text-align: left; vertical-align: middle; }
th { font-size: 0.78rem; text-transform: uppercase; letter-spacing: 0.05em; color: var(--muted); font-weight: 600; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.muted, .empty, .hint { color: var(--muted); }
.hint { margin: -0.3rem 0 0.7rem; font-size: 0.9rem; }
button { font: inherit; border: 1px solid var(--line); background: var(--paper); border-radius: 0.4rem;
  padding: 0.2rem 0.7rem; cursor: pointer; }
button:hover { border-color: var(--accent); }
button.mount, button.save { background: var(--accent); border-color: var(--accent); color: #fff; }
button.delete, button.remove, button.eject { color: var(--bad); }
button.folder, button.crumb { border: none; background: none; color: var(--accent); padding: 0.1rem 0.2rem;
  font-weight: 600; }
/* Icons are drawn in CSS: the page must look right without any emoji font on the computer. */
button.folder::before, .name::before { content: ""; display: inline-block; vertical-align: -0.1em; margin-right: 0.45em; }
button.folder::before { width: 1em; height: 0.78em; background: #e3a008; border-radius: 0.1em 0.3em 0.15em 0.15em; }
#crumbs { margin-bottom: 0.6rem; font-size: 1rem; }
#crumbs .sep { color: var(--muted); margin: 0 0.15rem; }
#drop { display: block; border: 2px dashed #b9c3d3; border-radius: 0.6rem; padding: 1.1rem; text-align: center;
  color: var(--muted); cursor: pointer; margin-bottom: 0.6rem; transition: background 0.15s, border-color 0.15s; }
#drop.over { background: var(--accent-soft); border-color: var(--accent); color: var(--ink); }
#drop input { display: none; }
#upload-progress { width: 100%; height: 0.6rem; margin-bottom: 0.6rem; }
.name.cart::before { width: 0.75em; height: 0.95em; background: var(--accent); border-radius: 0.15em 0.15em 0 0;
  border-bottom: 0.18em dotted #9db8e6; }
.name.disk::before { width: 0.9em; height: 0.9em; background: #57606a; border-radius: 0.12em;
  box-shadow: inset 0 0.32em 0 -0.08em #d0d7de; }
.mount-controls { display: inline-flex; gap: 0.3rem; flex-wrap: wrap; }
select, input { font: inherit; padding: 0.15rem 0.3rem; border: 1px solid var(--line); border-radius: 0.35rem;
  max-width: 100%; }
#lobby input { width: 100%; min-width: 7rem; }
.row-actions { display: inline-flex; gap: 0.3rem; }
td.preview { font-family: "DejaVu Sans Mono", monospace; font-size: 0.85rem; word-break: break-all; }
pre { background: #0f1726; color: #d7e0ee; padding: 0.7rem; max-height: 18rem; overflow: auto; margin: 0;
  border-radius: 0.5rem; font-size: 0.85rem; }
.live { font-size: 0.7rem; background: var(--good); color: #fff; border-radius: 1rem; padding: 0.05rem 0.5rem;
  vertical-align: middle; text-transform: uppercase; letter-spacing: 0.06em; }
.live.lost { background: var(--bad); }
.live.lost::after { content: ": runtime not answering"; text-transform: none; }
@media (max-width: 40rem) {
  header, main { padding-left: 0.8rem; padding-right: 0.8rem; }
  main { grid-template-columns: 1fr; }
  #glance li { min-width: 45%; }
}
)CSS";
