// The browser preview as a bridge of its own: it takes the commands, service operations, events and
// window requests the shell takes, with the same names and argument objects, and answers each from
// the preview's demo (lib/preview). It subscribes to nothing and moves no window.
import type { Bridge } from '../bridge';
import type { EventHandler } from '../types';
import { preview as defaultPreview, type Preview } from '.';

type Command = (args: Record<string, unknown>, handler: EventHandler) => Promise<unknown>;

const noop: EventHandler = () => {};

export function previewBridge(preview: Preview = defaultPreview): Bridge {
  const commands = preview as unknown as Record<string, Command | undefined>;
  return {
    invoke<T>(name: string, args: Record<string, unknown>, handler: EventHandler = noop): Promise<T> {
      const command = commands[name];
      if (typeof command !== 'function' || name === 'services') return Promise.reject(`unknown command: ${name}`);
      return command.call(preview, args, handler) as Promise<T>;
    },
    plugin<T>(plugin: string, op: string): Promise<T> {
      const operation = preview.services[plugin]?.[op];
      if (!operation) return Promise.reject(`unknown service operation: ${plugin}:${op}`);
      return operation() as Promise<T>;
    },
    subscribe: async () => () => {},
    window: async () => {},
    // The preview's notification service alone answers whether notifications may be shown.
    pagePermission: () => 'default',
  };
}
