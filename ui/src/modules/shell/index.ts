export { Pad } from './Pad';
export type { PadProps } from './Pad';
export { TitleBar } from './TitleBar';
export type { TitleBarProps, TitleBarWindowOps } from './TitleBar';
export { createPadController } from './padController';
export type { PadController, PadState } from './padController';
