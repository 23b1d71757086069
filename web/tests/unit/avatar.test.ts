// Letter avatars: the letter a name shows and the colour world its hash picks.
import { describe, expect, it } from 'vitest';
import { avatarLetter, avatarWorld } from '../../src/lib/avatar';

describe('avatars', () => {
  it.each([
    ['7-Zip', '7'],
    ['(beta)', 'B'],
    ['…', '?'],
    ['éclair', 'É'],
  ])('%s shows %s', (name, letter) => expect(avatarLetter(name)).toBe(letter));

  it('picks the world from the name hash', () => {
    // h = 7, then h = h * 31 + code for each character, index h mod 8.
    let h = 7;
    for (const ch of 'Spotify') h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    const worlds = ['apps', 'cleanup', 'clutter', 'speed', 'cloud', 'spacemap', 'tools', 'protection'];
    expect(avatarWorld('Spotify')).toBe(worlds[h % 8]);
    expect(avatarWorld('')).toBe(worlds[7]);
  });
});
