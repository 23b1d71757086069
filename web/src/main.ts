// Boot: the status window loads this page as "index.html#status"; every other address mounts
// the main window's view.
import { mount } from 'svelte';
import './lib/theme.css';
import { watchStillness } from './lib/stillness';
import MainView from './shell/MainView.svelte';
import StatusPanel from './pages/status/StatusPanel.svelte';

const target = document.getElementById('app')!;
const app = location.hash === '#status' ? mount(StatusPanel, { target, intro: true }) : mount(MainView, { target, intro: true });
watchStillness();

export default app;
