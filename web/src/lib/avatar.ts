// Letter avatars: the first letter or digit of a name and a colour world picked from the name.
const AVATAR_WORLDS = ['apps', 'cleanup', 'clutter', 'speed', 'cloud', 'spacemap', 'tools', 'protection'];

export function avatarLetter(name: string): string {
  const m = name.match(/[\p{L}\p{N}]/u);
  return m ? m[0].toUpperCase() : '?';
}

export function avatarWorld(name: string): string {
  let h = 7;
  for (const ch of name) h = (h * 31 + ch.charCodeAt(0)) % 4294967296;
  return AVATAR_WORLDS[h % 8];
}
