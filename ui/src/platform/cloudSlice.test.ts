import { describe, expect, it } from 'vitest';
import { CloudError } from '../model/cloudError';
import { FakeTransport } from '../test/fakeTransport';
import { createZestBridge } from './bridge';

const setup = () => {
  const transport = new FakeTransport();
  return { transport, cloud: createZestBridge(transport).cloud };
};

describe('cloud slice', () => {
  it.each([
    ['configured', { ok: true, configured: true }, { configured: true, error: null }],
    ['not configured', { ok: true, configured: false }, { configured: false, error: null }],
    ['a truthy non-boolean', { ok: true, configured: 'yes' }, { configured: false, error: null }],
    [
      'an unreadable key',
      { ok: false, configured: false, error: 'keyring locked' },
      { configured: false, error: 'keyring locked' },
    ],
    ['a failed read without text', { ok: false }, { configured: false, error: 'Cloud credential status unavailable' }],
    ['null', null, { configured: false, error: null }],
  ])('reads the credential status: %s', async (_name, answer, expected) => {
    const { transport, cloud } = setup();
    transport.answer('get_cloud_credential_status', answer);
    await expect(cloud.getCloudCredentialStatus()).resolves.toEqual(expected);
  });

  it.each([
    ['ok', { ok: true, configured: true }, true],
    ['an explicit false', { ok: true, configured: false }, false],
    ['no configured member', null, true],
  ])('set_api_key answers configured for %s', async (_name, answer, configured) => {
    const { transport, cloud } = setup();
    transport.answer('set_api_key', answer);
    await expect(cloud.setApiKey('key')).resolves.toEqual({ configured });
    expect(transport.invokes).toEqual([{ cmd: 'set_api_key', args: { apiKey: 'key' } }]);
  });

  it.each([
    [
      'a rejected key',
      { status: 401, code: 'auth', message: 'The API key is invalid, expired, or revoked', body: null },
      { code: 'auth', status: 401, message: 'The API key is invalid, expired, or revoked' },
    ],
    [
      'an update-required body',
      { status: 403, code: 'app_update_required', message: 'Update', body: { code: 'app_update_required' } },
      { code: 'app_update_required', status: 403, message: 'Update' },
    ],
    [
      'a held gate',
      {
        status: null,
        code: 'retryable',
        message: 'A Cloud credential operation is already in progress; try again',
        body: null,
      },
      { code: 'retryable', status: null, message: 'A Cloud credential operation is already in progress; try again' },
    ],
    [
      'a bare bridge message',
      'Message handler "zest" is not available',
      { code: 'retryable', status: null, message: 'Message handler "zest" is not available' },
    ],
  ])('set_api_key rethrows %s as a CloudError', async (_name, failure, expected) => {
    const { transport, cloud } = setup();
    transport.fail('set_api_key', failure);
    const error = await cloud.setApiKey('key').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject(expected);
  });

  it.each([
    ['flat', { zestId: 'abc123' }],
    ['nested in identity, padded and upper-case', { identity: { zestId: ' ABC123 ', username: 'u' } }],
  ])('reads the identity: %s', async (_name, answer) => {
    const { transport, cloud } = setup();
    transport.answer('zest_get_identity', answer);
    await expect(cloud.getCloudIdentity()).resolves.toBe('abc123');
  });

  it.each([
    ['five characters', { zestId: 'abc12' }],
    ['a non-hex letter', { zestId: 'abc12g' }],
    ['a number', { zestId: 123456 }],
    ['nothing', null],
  ])('refuses the identity answer with %s', async (_name, answer) => {
    const { transport, cloud } = setup();
    transport.answer('zest_get_identity', answer);
    await expect(cloud.getCloudIdentity()).rejects.toThrow('Invalid Zest cloud identity response');
  });

  it('passes a coded identity failure through unchanged', async () => {
    const { transport, cloud } = setup();
    const failure = { status: 401, code: 'auth', message: 'no' };
    transport.fail('zest_get_identity', failure);
    await expect(cloud.getCloudIdentity()).rejects.toBe(failure);
  });

  it('reads the compatibility verdict and drops an unusable one', async () => {
    const { transport, cloud } = setup();
    transport.answer('zest_get_app_compatibility', {
      app: 'zest',
      compatible: false,
      updateState: 'required',
      currentVersion: '1.4.0',
      minimumVersion: 2,
      download: { direct: true, label: 'Get it', url: 'https://example.test/d' },
    });
    await expect(cloud.getAppCompatibility()).resolves.toEqual({
      app: 'zest',
      appName: 'Zest',
      compatible: false,
      updateState: 'required',
      currentVersion: '1.4.0',
      minimumVersion: null,
      latestVersion: null,
      download: { direct: true, label: 'Get it', url: 'https://example.test/d' },
    });
    for (const unusable of [
      { app: 'other', compatible: true, updateState: 'none' },
      { app: 'zest', compatible: 'yes', updateState: 'none' },
      { app: 'zest', compatible: true, updateState: 'soon' },
      [],
    ]) {
      transport.answer('zest_get_app_compatibility', unusable);
      await expect(cloud.getAppCompatibility()).resolves.toBeNull();
    }
    transport.answer('zest_get_app_compatibility', {
      app: 'zest',
      compatible: true,
      updateState: 'available',
      download: { direct: 'no', label: 'x', url: 'u' },
    });
    await expect(cloud.getAppCompatibility()).resolves.toMatchObject({ download: null });
  });

  it('sends the update URL and the request id, and reads the cancellation answer', async () => {
    const { transport, cloud } = setup();
    await cloud.openUpdateUrl('https://example.test/update');
    transport.answer('zest_cancel_cloud_request', { ok: true, cancelled: true });
    await expect(cloud.cancelCloudRequest('id-1')).resolves.toBe(true);
    transport.answer('zest_cancel_cloud_request', { ok: true, cancelled: 'yes' });
    await expect(cloud.cancelCloudRequest('id-2')).resolves.toBe(false);
    transport.fail('zest_cancel_cloud_request', 'bridge down');
    await expect(cloud.cancelCloudRequest('id-3')).resolves.toBe(false);
    await cloud.clearApiKey();
    expect(transport.invokes).toEqual([
      { cmd: 'open_update_url', args: { url: 'https://example.test/update' } },
      { cmd: 'zest_cancel_cloud_request', args: { requestId: 'id-1' } },
      { cmd: 'zest_cancel_cloud_request', args: { requestId: 'id-2' } },
      { cmd: 'zest_cancel_cloud_request', args: { requestId: 'id-3' } },
      { cmd: 'clear_api_key', args: undefined },
    ]);
  });
});
