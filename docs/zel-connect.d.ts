// Types of what ZEL Connect gives the pages it shows: the bridge object
// `window.__APP_SHELL__` and the marker `window.__ZEL_APP__`. docs/bridge.md is the
// contract in words; this file states the same in TypeScript.
//
// Use it as a global declaration file: list it in your tsconfig.json ("files" or
// "include"), or put `/// <reference path="zel-connect.d.ts" />` at the top of a script.
// It needs the "DOM" library (Blob, FormData) and ES2020 or later.
//
// Every promise below is rejected with a string (see `ZelConnect.Failure`); TypeScript
// cannot type a rejection, so a `catch` clause receives `unknown` or `any` as usual.

declare namespace ZelConnect {
  /** A value that travels as JSON. */
  type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

  /** Every rejection of the bridge is a string, e.g. `"not allowed: dl_info"`. */
  type Failure = string;

  /** What a command that takes bytes accepts. A `FormData` goes as its multipart encoding. */
  type Bytes = ArrayBuffer | ArrayBufferView | Blob | FormData;

  /** Extra request headers of a call; only names starting with `x-` are passed on. */
  type ExtraHeaders = { [name: `x-${string}`]: string };

  interface InvokeOptions {
    headers?: ExtraHeaders;
  }

  /** Commands that read no argument take none (an empty object is the same). */
  type NoArguments = Record<string, never>;

  /** The headers that steer `helper_http`, and any other `x-` headers. */
  type HelperHttpHeaders = ExtraHeaders & {
    /** The target, an absolute URL on 127.0.0.1, port 4488 to 4496. Visible ASCII only. */
    'x-zelh-url': string;
    /** The HTTP method, case kept; `GET` when left out. */
    'x-zelh-method'?: string;
    /** A JSON object of string values: the request headers for the helper. Visible ASCII only. */
    'x-zelh-headers'?: string;
  };

  interface BioStatus {
    available: boolean;
    kind: string;
  }

  /** Who the stored device login belongs to: the members of `dl_save`'s `meta`, null where absent. */
  interface DeviceLoginInfo {
    email: Json;
    id: Json;
    name: Json;
  }

  interface HelperStatus {
    installed: boolean;
    installing: boolean;
    keep: boolean;
    legacy: boolean;
    managed: boolean;
    /** The Node.js program the helper would run with, or null when there is none. */
    node: string | null;
    /** The helper answering on the loopback ports, or null. `version` is what its health check reports. */
    running: { port: number; version: Json } | null;
  }

  /**
   * Every command: its parameters after the name (arguments, then options) and the
   * value it resolves with. A command that never resolves has `never`.
   */
  interface Commands {
    /** The https address the start page should open. */
    start_url: { call: [args?: NoArguments, options?: InvokeOptions]; answer: string };
    /** Writes `[zel] ` + `msg` to the application's standard output. */
    app_log: { call: [args: { msg: string }, options?: InvokeOptions]; answer: null };
    /** Does nothing on a desktop. */
    haptic: { call: [args: { kind: string }, options?: InvokeOptions]; answer: null };
    /** Rejects with `"unsupported"`. */
    push_register: { call: [args?: NoArguments, options?: InvokeOptions]; answer: never };
    push_state: { call: [args?: NoArguments, options?: InvokeOptions]; answer: 'unsupported' };
    bio_status: { call: [args?: NoArguments, options?: InvokeOptions]; answer: BioStatus };
    bio_auth: { call: [args: { reason: string }, options?: InvokeOptions]; answer: null };
    /** `meta` must be present; null is allowed. Device-login commands: built-in pages and the app host only. */
    dl_save: { call: [args: { token: string; meta: Json }, options?: InvokeOptions]; answer: null };
    dl_info: { call: [args?: NoArguments, options?: InvokeOptions]; answer: DeviceLoginInfo | null };
    dl_take: { call: [args: { reason: string }, options?: InvokeOptions]; answer: string };
    dl_clear: { call: [args?: NoArguments, options?: InvokeOptions]; answer: null };
    helper_status: { call: [args?: NoArguments, options?: InvokeOptions]; answer: HelperStatus };
    /** `true` starts the helper and keeps it running, `false` stops the one the application started. */
    helper_keep: { call: [args: { on: boolean }, options?: InvokeOptions]; answer: null };
    /** The 64-digit pairing key, or null. */
    helper_key: { call: [args?: NoArguments, options?: InvokeOptions]; answer: string | null };
    /** Progress arrives as `helper-progress` events meanwhile. */
    helper_install: { call: [args?: NoArguments, options?: InvokeOptions]; answer: null };
    helper_migrate: { call: [args?: NoArguments, options?: InvokeOptions]; answer: null };
    /**
     * One HTTP exchange with the helper. The body is the request body; the answer is a
     * 4-byte big-endian length N, N bytes of JSON `{"headers":{…},"status":…}`, then the
     * helper's body (see `HelperHttpMeta` and docs/bridge.md).
     */
    helper_http: { call: [body: Bytes, options: { headers: HelperHttpHeaders }]; answer: Uint8Array };
  }

  type Command = keyof Commands;

  /** The JSON block at the start of a `helper_http` answer. */
  interface HelperHttpMeta {
    /** Lower-case names; when a name came more than once, the last value. */
    headers: { [name: string]: string };
    status: number;
  }

  /** What an event handler receives. */
  interface EventMessage<Payload = Json> {
    event: string;
    payload: Payload;
  }

  /** Events the application itself sends, with their payloads. */
  interface Events {
    /** One line of the helper installer's progress, then its closing line. */
    'helper-progress': string;
  }

  /** Stops the listener it was returned for. */
  type Unlisten = () => Promise<null>;

  interface EventApi {
    listen<E extends keyof Events>(event: E, handler: (message: EventMessage<Events[E]>) => void): Promise<Unlisten>;
    listen(event: string, handler: (message: EventMessage) => void): Promise<Unlisten>;
    /** What the function returned by `listen` calls; `id` is the bridge's own number for that listener. */
    unlisten(event: string, id: number): Promise<null>;
    /** To the page of every window (that may listen). A missing payload is sent as null. */
    emit(event: string, payload?: Json): Promise<null>;
    /** To the page of one window, by its label (`main`). */
    emitTo(target: string, event: string, payload?: Json): Promise<null>;
  }

  interface AppApi {
    getName(): Promise<string>;
    getVersion(): Promise<string>;
    getIdentifier(): Promise<string>;
    getShellVersion(): Promise<string>;
    /** How the application was packaged, or null when that is not known. */
    getPackageKind(): Promise<string | null>;
  }

  interface OsApi {
    /** The processor's name as compilers know it: `x86_64`, `aarch64`, `x86`, `arm`, … */
    arch(): Promise<string>;
    /** The file-name extension of programs, without the dot: `""` on Linux. */
    exeExtension(): Promise<string>;
    /** `unix` on Linux. */
    family(): Promise<string>;
    /** The user's language as a language tag (`vi-VN`), or null when the environment names none. */
    locale(): Promise<string | null>;
    /** `linux` on Linux. */
    type(): Promise<string>;
    /** `linux` on Linux. */
    platform(): Promise<string>;
    /** The kernel's release, e.g. `6.1.0-18-amd64`. */
    version(): Promise<string>;
  }

  interface OpenerApi {
    /** Opens an http, https, mailto or tel address with the desktop's default handler. */
    openUrl(url: string): Promise<null>;
    /** Shows the file in the file manager. */
    revealItem(path: string): Promise<null>;
  }

  interface SaveFilter {
    name: string;
    /** Without the dot: `pdf`, `tar-gz`; `*` for any. Letters, digits, `_`, `+` and `-`. */
    extensions: string[];
  }

  interface SaveDialogOptions {
    title?: string | null;
    /** A file name, an absolute path to a file, or an absolute folder to start in. */
    defaultPath?: string | null;
    filters?: SaveFilter[] | null;
  }

  interface DialogApi {
    /** The chosen absolute path, or null when cancelled; that path may then be written with `fs`. */
    save(options?: SaveDialogOptions): Promise<string | null>;
    /** Never granted. */
    open(options?: object): Promise<never>;
    /** Never granted. */
    message(message: string, options?: object): Promise<never>;
    /** Never granted. */
    confirm(message: string, options?: object): Promise<never>;
  }

  interface FsApi {
    /** Only a path chosen in `dialog.save` during this run. */
    writeFile(path: string, data: Bytes): Promise<null>;
    /** Only a path chosen in `dialog.save` during this run; written as UTF-8. */
    writeTextFile(path: string, text: string): Promise<null>;
    /** Never granted. */
    readFile(path: string): Promise<never>;
  }

  interface AutostartApi {
    enable(): Promise<null>;
    disable(): Promise<null>;
    isEnabled(): Promise<boolean>;
  }

  /** Physical pixels: the logical size times the scale factor, rounded. */
  interface InnerSize {
    width: number;
    height: number;
  }

  interface WindowApi {
    isVisible(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    title(): Promise<string>;
    innerSize(): Promise<InnerSize>;
    scaleFactor(): Promise<number>;
    toggleMaximize(): Promise<null>;
    /** Never granted. */
    setSize(width: number, height: number): Promise<never>;
    /** Never granted. */
    show(): Promise<never>;
    /** Never granted. */
    hide(): Promise<never>;
    /** Never granted. */
    close(): Promise<never>;
  }

  interface DeepLinkApi {
    /** Never granted. */
    register(scheme: string): Promise<never>;
  }

  interface UpdaterApi {
    /** Never granted. */
    check(): Promise<never>;
  }

  /** `window.__APP_SHELL__`: frozen, defined before the page's own scripts run. */
  interface Shell {
    invoke<K extends Command>(command: K, ...call: Commands[K]['call']): Promise<Commands[K]['answer']>;
    readonly event: Readonly<EventApi>;
    readonly app: Readonly<AppApi>;
    readonly os: Readonly<OsApi>;
    readonly opener: Readonly<OpenerApi>;
    readonly dialog: Readonly<DialogApi>;
    readonly fs: Readonly<FsApi>;
    readonly autostart: Readonly<AutostartApi>;
    readonly window: Readonly<WindowApi>;
    readonly deepLink: Readonly<DeepLinkApi>;
    readonly updater: Readonly<UpdaterApi>;
  }

  /** `window.__ZEL_APP__`, in top-level documents only. */
  interface AppMarker {
    readonly version: string;
    /** `linux` on Linux. */
    readonly platform: string;
    readonly desktop: boolean;
    readonly mobile: boolean;
  }
}

interface Window {
  /** Present in every document ZEL Connect shows, frames included; absent in a browser. */
  readonly __APP_SHELL__: ZelConnect.Shell;
  /** Present in the top-level document ZEL Connect shows. */
  readonly __ZEL_APP__?: ZelConnect.AppMarker;
}
