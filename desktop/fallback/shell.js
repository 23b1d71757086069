// The shell's minimal page, embedded while the front end is not built: it speaks the bridge the
// same way the front end does (requests with ids, replies and channel frames through installed
// functions) so the window, its buttons and a scan can be tried.
const bridge = window.__NORVEL__;
const pending = new Map();
const channels = new Map();
let nextId = 1;

function request(body) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    bridge.post(JSON.stringify({ id, ...body }));
  });
}

if (bridge) {
  bridge.reply = (id, ok, value) => {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    ok ? waiter.resolve(value) : waiter.reject(value);
  };
  bridge.channel = (channelId, frame) => {
    const handler = channels.get(channelId);
    if (!handler) return;
    if (frame.end) channels.delete(channelId);
    else handler(frame.message);
  };
  bridge.emit = (event, payload) => {
    if (event === 'tray-scan') scan();
  };
  request({ kind: 'listen', event: 'tray-scan' });
}

const output = document.getElementById('output');
const progress = document.getElementById('progress');

async function scan() {
  if (!bridge) return;
  const channelId = nextId++;
  let rules = 0;
  channels.set(channelId, (event) => {
    if (event.event === 'rule_finished') progress.textContent = `${++rules} reglas`;
  });
  output.textContent = 'Analizando…';
  try {
    const report = await request({ kind: 'invoke', cmd: 'scan', args: { onEvent: `__CHANNEL__:${channelId}` } });
    output.textContent = JSON.stringify(report, null, 2);
  } catch (error) {
    output.textContent = String(error);
  }
}

const windowOp = (op) => bridge && request({ kind: 'window', op }).catch(() => {});
document.getElementById('minimize').addEventListener('click', () => windowOp('minimize'));
document.getElementById('maximize').addEventListener('click', () => windowOp('toggle_maximize'));
document.getElementById('close').addEventListener('click', () => windowOp('close'));
document.getElementById('titlebar').addEventListener('mousedown', (event) => {
  if (event.button === 0 && event.target.tagName !== 'BUTTON') windowOp('start_dragging');
});
document.getElementById('scan').addEventListener('click', scan);
if (location.hash === '#status') document.getElementById('notice').textContent = 'Estado del equipo';
