// The page-side event service: subscriptions to shell events ("tray-scan", "game-mode").
export { subscribe } from '../bridge';
