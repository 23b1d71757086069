// Draws the illustrations (module art, onboarding art, brand icon) as PNG files into
// src/assets/art/, and their small copies for the places that draw them as icons (sidebar rows,
// activity list, brand mark) into src/assets/art/icons/: 72 px, twice the largest icon size, so
// they stay sharp on a 2x screen without decoding a 512 px image for a 28 px row.
// Run by hand after changing a drawing: node scripts/make-art.mjs
// It renders SVG in headless Chromium so the images need no drawing program.
import { chromium } from 'playwright-core';
import { readFileSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', 'src', 'assets', 'art');
const icons = join(out, 'icons');
const ICON = 72;
mkdirSync(icons, { recursive: true });

function iconNodes(name) {
  const text = readFileSync(join(here, '..', 'node_modules', '@lucide', 'svelte', 'dist', 'icons', `${name}.svelte`), 'utf8');
  const m = text.match(/__iconData = (\{.*?\});/s);
  const data = JSON.parse(m[1]);
  return data.node.map(([tag, attrs]) => `<${tag} ${Object.entries(attrs).map(([k, v]) => `${k}="${v}"`).join(' ')}/>`).join('');
}

const worlds = {
  tuneup: ['#00c2a8', '#0e5bd8', '#2ee6d6'], cleanup: ['#3ddc97', '#0f7c6b', '#6bffc0'],
  protection: ['#5b8cff', '#1e2a78', '#8fb0ff'], speed: ['#ffb547', '#c2410c', '#ffd08a'],
  automation: ['#a78bfa', '#5b21b6', '#ddd6fe'], apps: ['#38bdf8', '#1d4ed8', '#7dd3fc'],
  clutter: ['#f472b6', '#7c3aed', '#f9a8d4'], spacemap: ['#22d3ee', '#0f766e', '#67e8f9'],
  cloud: ['#a5b4fc', '#4338ca', '#c7d2fe'], tools: ['#a3e635', '#3f6212', '#d9f99d'],
  activity: ['#cbd5e1', '#475569', '#e2e8f0'],
};

const pieces = [
  ['tuneup', 'tuneup', 'sparkles'], ['cleanup', 'cleanup', 'brush-cleaning'], ['protection', 'protection', 'shield-check'],
  ['speed', 'speed', 'gauge'], ['automation', 'automation', 'wand-sparkles'], ['apps', 'apps', 'layout-grid'],
  ['clutter', 'clutter', 'files'], ['spacemap', 'spacemap', 'chart-pie'], ['cloud', 'cloud', 'cloud'],
  ['tools', 'tools', 'wrench'], ['activity', 'activity', 'chart-line'], ['device', 'tuneup', 'monitor'],
  ['disk-access', 'protection', 'hard-drive'], ['notifications', 'cloud', 'bell-ring'],
];

// One illustration: a glassy rounded tile in the world's gradient with a glowing line icon.
function drawing(world, icon, size) {
  const [from, to, glow] = worlds[world];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 512 512">
  <defs>
    <linearGradient id="body" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient>
    <linearGradient id="shine" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff" stop-opacity=".55"/><stop offset=".45" stop-color="#fff" stop-opacity=".06"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>
    <radialGradient id="halo" cx=".5" cy=".5" r=".5"><stop offset="0" stop-color="${glow}" stop-opacity=".55"/><stop offset="1" stop-color="${glow}" stop-opacity="0"/></radialGradient>
    <filter id="soft" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="18"/></filter>
    <filter id="iconGlow" x="-40%" y="-40%" width="180%" height="180%"><feGaussianBlur stdDeviation="5" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>
  </defs>
  <circle cx="256" cy="256" r="240" fill="url(#halo)"/>
  <g transform="rotate(-8 256 256)">
    <rect x="118" y="132" width="276" height="276" rx="78" fill="${to}" opacity=".55" filter="url(#soft)"/>
    <rect x="108" y="104" width="296" height="296" rx="82" fill="url(#body)"/>
    <rect x="108" y="104" width="296" height="296" rx="82" fill="url(#shine)"/>
    <rect x="109.5" y="105.5" width="293" height="293" rx="80.5" fill="none" stroke="#fff" stroke-opacity=".35" stroke-width="3"/>
  </g>
  <g transform="translate(156 150) scale(8.4)" fill="none" stroke="#fff" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" filter="url(#iconGlow)">${iconNodes(icon)}</g>
  <circle cx="402" cy="118" r="10" fill="${glow}"/><circle cx="96" cy="380" r="7" fill="#fff" opacity=".8"/><circle cx="430" cy="392" r="5" fill="${glow}" opacity=".9"/>
</svg>`;
}

function brand(size) {
  const [from, to] = worlds.tuneup;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 256 256">
  <defs><linearGradient id="b" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient>
  <linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff" stop-opacity=".45"/><stop offset=".5" stop-color="#fff" stop-opacity="0"/></linearGradient></defs>
  <rect x="8" y="8" width="240" height="240" rx="64" fill="url(#b)"/><rect x="8" y="8" width="240" height="240" rx="64" fill="url(#s)"/>
  <g transform="translate(56 56) scale(6)" fill="none" stroke="#fff" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">${iconNodes('sparkles')}</g>
</svg>`;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage({ deviceScaleFactor: 1 });
async function shoot(svg, size, file) {
  await page.setViewportSize({ width: size, height: size });
  await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
  await page.screenshot({ path: join(out, file), omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
}
for (const [name, world, icon] of pieces) {
  await shoot(drawing(world, icon, 512), 512, `${name}.png`);
  await shoot(drawing(world, icon, ICON), ICON, join('icons', `${name}.png`));
}
await shoot(brand(256), 256, 'brand.png');
await shoot(brand(ICON), ICON, join('icons', 'brand.png'));
await browser.close();
console.log(`art written to ${out}`);
