// The door the command client goes through, and the page's end of the wire to the desktop shell
// (described in desktop/bridge.md): requests go out through `window.__NORVEL__.post` as JSON texts;
// the shell answers by calling the three functions installed here. Outside the shell the browser
// preview is the other bridge (lib/preview/bridge.ts), and none of the wire is used.
import type { EventHandler, ProgressEvent } from './types';

export type WindowOp = 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging' | 'hide';

/** What the command client asks of the side the page runs on: the shell, or the browser preview. */
export interface Bridge {
  /**
   * Calls a named command with its camelCase argument object; with a handler, the command's
   * progress messages reach it in order (in the shell through a channel under `onEvent`).
   */
  invoke<T>(name: string, args: Record<string, unknown>, handler?: EventHandler): Promise<T>;
  /** Calls an operation of the start-at-login or notification service ("autostart", "is_enabled"). */
  plugin<T>(plugin: string, op: string): Promise<T>;
  /** Subscribes to a shell event; resolves with the unsubscribe function. */
  subscribe<T>(event: string, handler: (record: ShellEvent<T>) => void): Promise<() => void>;
  /** A title bar button, dragging, or hiding the status window. */
  window(op: WindowOp): Promise<void>;
  /** The page's own notification permission, which the shell's window may have granted. */
  pagePermission(): NotificationPermission;
}

interface NativeBridge {
  post(text: string): void;
  reply?: (id: number, ok: boolean, value: unknown) => void;
  channel?: (channelId: number, frame: ChannelFrame) => void;
  emit?: (event: string, payload: unknown) => void;
}

interface ChannelFrame {
  index: number;
  message?: unknown;
  end?: boolean;
}

declare global {
  interface Window {
    __NORVEL__?: NativeBridge;
  }
}

/** True when the shell injected its bridge before the page's script ran; fixed for the page's life. */
export const inShell: boolean = typeof window !== 'undefined' && !!window.__NORVEL__;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const pending = new Map<number, Pending>();
const channels = new Map<number, ProgressChannel>();
const listeners = new Map<string, Set<(record: ShellEvent) => void>>();
let nextRequestId = 1;
let nextChannelId = 1;

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

/**
 * A progress channel: messages carry a running index and reach `onmessage` strictly in index
 * order; early messages wait for their predecessors. The end marker names the last index and
 * releases the channel once everything up to it has been delivered.
 */
export class ProgressChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  private next = 0;
  private held = new Map<number, T>();
  private endIndex: number | null = null;

  constructor() {
    this.id = nextChannelId++;
    channels.set(this.id, this as ProgressChannel<unknown>);
  }

  /** The reference the shell reads in place of the channel inside an argument object. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  /** Takes one frame from the shell. */
  receive(frame: ChannelFrame): void {
    if (frame.end) {
      this.endIndex = frame.index;
    } else if (frame.index >= this.next && !this.held.has(frame.index)) {
      this.held.set(frame.index, frame.message as T);
    }
    while (this.held.has(this.next)) {
      const message = this.held.get(this.next) as T;
      this.held.delete(this.next);
      this.next += 1;
      try {
        this.onmessage(message);
      } catch (error) {
        // One faulty handler call must not stop delivery of the rest.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
    if (this.endIndex !== null && this.next > this.endIndex) this.close();
  }

  close(): void {
    channels.delete(this.id);
    this.held.clear();
  }
}

function bridge(): NativeBridge {
  const b = typeof window !== 'undefined' ? window.__NORVEL__ : undefined;
  if (!b) throw new Error('Norvel shell bridge missing');
  return b;
}

/** Sends one request and resolves with the shell's reply (rejects with its error value). */
function request(body: Record<string, unknown>): Promise<unknown> {
  const id = nextRequestId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      bridge().post(JSON.stringify({ id, ...body }));
    } catch (error) {
      pending.delete(id);
      reject(error instanceof Error ? error.message : String(error));
    }
  });
}

/** Installs the three functions the shell calls; done once when the script loads in the shell. */
export function installBridge(target: NativeBridge): void {
  target.reply = (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value);
    else p.reject(value);
  };
  target.channel = (channelId, frame) => {
    channels.get(channelId)?.receive(frame);
  };
  target.emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event, payload });
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  };
}

if (inShell) installBridge(window.__NORVEL__!);

/** Calls a named command with its camelCase argument object. */
function invokeCommand<T>(name: string, args: Record<string, unknown>): Promise<T> {
  return request({ kind: 'invoke', cmd: name, args }) as Promise<T>;
}

/** Calls a command with a fresh progress channel under `onEvent`, its messages going to `handler`. */
function invokeWithProgress<T>(name: string, args: Record<string, unknown>, handler: EventHandler): Promise<T> {
  const channel = new ProgressChannel<ProgressEvent>();
  channel.onmessage = handler;
  return invokeCommand<T>(name, { ...args, onEvent: channel });
}

/** Subscribes to a shell event. Resolves with the unsubscribe function. */
async function subscribe<T>(event: string, handler: (record: ShellEvent<T>) => void): Promise<() => void> {
  let set = listeners.get(event);
  const first = !set;
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const h = handler as (record: ShellEvent) => void;
  set.add(h);
  if (first) {
    try {
      await request({ kind: 'listen', event });
    } catch (error) {
      set.delete(h);
      if (set.size === 0) listeners.delete(event);
      throw error;
    }
  }
  return () => {
    const s = listeners.get(event);
    if (!s || !s.delete(h)) return;
    if (s.size === 0) {
      listeners.delete(event);
      void request({ kind: 'unlisten', event }).catch(() => {});
    }
  };
}

/**
 * The shell's bridge. A service operation travels under a name ("autostart:is_enabled") that the
 * shell answers from its command table, as it answers the commands, and that no command call reaches.
 */
export const shellBridge: Bridge = {
  invoke: <T>(name: string, args: Record<string, unknown>, handler?: EventHandler) =>
    handler ? invokeWithProgress<T>(name, args, handler) : invokeCommand<T>(name, args),
  plugin: <T>(plugin: string, op: string) => request({ kind: 'plugin', plugin, op }) as Promise<T>,
  subscribe,
  window: async (op) => {
    await request({ kind: 'window', op });
  },
  pagePermission: () => (typeof Notification !== 'undefined' ? Notification.permission : 'default'),
};
