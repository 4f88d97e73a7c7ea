// The web configuration page's HTML, script and style. The script builds every row with DOM calls and textContent,
// never from HTML text, because file names come from the user's folder. It sends the page's token with every change.
#include <string>

#include "rt_web.h"

std::string rt_web_page_html(const std::string& token) {
    return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="korvane-token" content=")" +
           token + R"(">
<title>Korvane adapter</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<h1>Korvane adapter</h1>
<p id="message" role="status"></p>
<section>
<h2>Adapter</h2>
<dl id="adapter"></dl>
</section>
<section>
<h2>SD folder</h2>
<table id="files"><thead><tr><th>Name</th><th>Size</th><th>Device slot</th><th></th></tr></thead><tbody></tbody></table>
<form id="upload">
<input type="file" id="upload-file" required>
<button type="submit" id="upload-button">Upload</button>
</form>
</section>
<section>
<h2>Device slots</h2>
<table id="devices"><thead><tr><th>Slot</th><th>Host</th><th>File</th><th>Mode</th><th></th></tr></thead><tbody></tbody></table>
</section>
<section>
<h2>Host slots</h2>
<table id="hosts"><thead><tr><th>Slot</th><th>Folder</th><th>Mounted</th></tr></thead><tbody></tbody></table>
</section>
<section>
<h2>Boot mode</h2>
<select id="boot-mode">
<option value="0">Start the CONFIG client</option>
<option value="1">Boot the cartridge in device slot 1</option>
</select>
</section>
<section>
<h2>Console log</h2>
<pre id="log"></pre>
</section>
</body>
</html>
)";
}

const char* const rt_web_page_script = R"JS('use strict';
const token = document.querySelector('meta[name="korvane-token"]').content;

function show(text) {
  document.getElementById('message').textContent = text;
}

function cell(row, content) {
  const td = document.createElement('td');
  if (content instanceof Node) td.appendChild(content); else td.textContent = content;
  row.appendChild(td);
  return td;
}

function button(label, className, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.className = className;
  b.addEventListener('click', action);
  return b;
}

async function post(path, fields, body) {
  const url = body === undefined ? path : path + '?' + new URLSearchParams(fields);
  const response = await fetch(url, {
    method: 'POST',
    headers: {'X-Korvane-Token': token},
    body: body === undefined ? new URLSearchParams(fields) : body,
  });
  const text = await response.text();
  if (!response.ok) throw new Error(text || response.statusText);
  return text;
}

async function act(what, work) {
  try {
    await work();
    show(what);
  } catch (error) {
    show('Failed: ' + error.message);
  }
  await refresh();
}

function fillFiles(files) {
  const body = document.querySelector('#files tbody');
  body.replaceChildren();
  for (const file of files) {
    const row = document.createElement('tr');
    row.dataset.name = file.name;
    cell(row, file.dir ? file.name + '/' : file.name);
    cell(row, file.dir ? '' : String(file.size));
    if (file.dir) {
      cell(row, '');
      cell(row, '');
    } else {
      const slot = document.createElement('select');
      slot.className = 'slot';
      for (let i = 0; i < 8; i++) slot.add(new Option('Slot ' + (i + 1), String(i)));
      const holder = document.createElement('span');
      holder.append(slot, button('Mount', 'mount', () => act('Mounted ' + file.name,
          () => post('/api/mount', {slot: slot.value, name: file.name, mode: '1'}))));
      cell(row, holder);
      cell(row, button('Delete', 'delete', () => act('Deleted ' + file.name,
          () => post('/api/delete', {name: file.name}))));
    }
    body.appendChild(row);
  }
}

function fillDevices(devices) {
  const body = document.querySelector('#devices tbody');
  body.replaceChildren();
  for (const device of devices) {
    const row = document.createElement('tr');
    row.dataset.slot = String(device.slot);
    const empty = device.host === 255;
    cell(row, String(device.slot + 1));
    cell(row, empty ? '' : String(device.host));
    cell(row, empty ? '(empty)' : device.file).className = 'file';
    cell(row, empty ? '' : ((device.mode & 3) === 2 ? 'read-write' : 'read-only') +
        (device.mounted ? ', mounted' : ''));
    cell(row, empty ? '' : button('Eject', 'eject', () => act('Ejected slot ' + (device.slot + 1),
        () => post('/api/eject', {slot: String(device.slot)}))));
    body.appendChild(row);
  }
}

function fillHosts(hosts) {
  const body = document.querySelector('#hosts tbody');
  body.replaceChildren();
  for (const host of hosts) {
    const row = document.createElement('tr');
    cell(row, String(host.slot));
    cell(row, host.name || '(empty)');
    cell(row, host.mounted ? 'yes' : 'no');
    body.appendChild(row);
  }
}

async function refresh() {
  const response = await fetch('/api/status');
  if (!response.ok) return show('The runtime did not answer.');
  const status = await response.json();
  const adapter = document.getElementById('adapter');
  adapter.replaceChildren();
  for (const [label, value] of [['Version', status.version], ['Host name', status.hostname],
                                ['SSID', status.ssid || '(none)']]) {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    adapter.append(dt, dd);
  }
  fillFiles(status.files);
  fillDevices(status.devices);
  fillHosts(status.hosts);
  document.getElementById('boot-mode').value = String(status.boot_mode);
  document.getElementById('log').textContent = status.log;
  document.body.dataset.ready = 'yes';
}

document.getElementById('upload').addEventListener('submit', (event) => {
  event.preventDefault();
  const file = document.getElementById('upload-file').files[0];
  if (!file) return;
  act('Uploaded ' + file.name, () => post('/api/upload', {name: file.name}, file));
});

document.getElementById('boot-mode').addEventListener('change', (event) => {
  act('Boot mode set', () => post('/api/bootmode', {mode: event.target.value}));
});

refresh();
)JS";

const char* const rt_web_page_style = R"CSS(body { font-family: sans-serif; margin: 1.5em; max-width: 60em; }
table { border-collapse: collapse; margin-bottom: 0.5em; }
th, td { border-bottom: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dd { margin: 0; }
pre { background: #f4f4f4; padding: 0.5em; max-height: 20em; overflow: auto; }
#message { min-height: 1.2em; font-weight: bold; }
)CSS";
