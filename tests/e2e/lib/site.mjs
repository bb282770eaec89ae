// The test site as the end-to-end tests use it: fixed hosts of the development build.
export { startSite } from '../../fixtures/site/server.mjs';

export const SITE_HOST = 'zel.test';
export const SITE_ORIGIN = `https://${SITE_HOST}/`;
export const WWW_ORIGIN = `https://www.${SITE_HOST}/`;
export const APP_ORIGIN = `https://app.${SITE_HOST}/`;
export const OTHER_ORIGIN = `https://other.${SITE_HOST}/`;
