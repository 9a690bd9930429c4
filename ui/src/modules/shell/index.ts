export { ZestApp } from './ZestApp';
export type { AppPane, ZestAppProps } from './ZestApp';
export { TitleBar } from './TitleBar';
export type { TitleBarProps, TitleBarWindowOps } from './TitleBar';
export { createPadController } from './padController';
export type { PadController } from './padController';
export { createStatusLine } from './statusLine';
export type { StatusLine } from './statusLine';
