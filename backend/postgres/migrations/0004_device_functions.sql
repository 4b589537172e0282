-- The device functions: the server's clock, what each computer of an account
-- reports about itself, the device lists, and signing a device out or
-- removing it. The helpers the sealing functions share come first.
--
-- Every parameter is jsonb, read with the shared param_ helpers; unlike the
-- other functions these take integers only as integers, not 3.0 for 3.

-- What JSON says a value is, in the words of the local backend's errors.
CREATE FUNCTION vessa_private.device_json_kind(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE jsonb_typeof(p_value)
    WHEN 'null' THEN 'null'
    WHEN 'boolean' THEN 'a boolean'
    WHEN 'string' THEN 'a string'
    WHEN 'number' THEN CASE WHEN p_value::text ~ '^-?[0-9]+$' THEN 'an integer' ELSE 'a float' END
    WHEN 'object' THEN 'an object'
    ELSE 'an array' END;
$$;

-- What is wrong with one member of a JSON object, worded as the local
-- backend words it ("\"path.key\": missing"); none when it is of the kind.
CREATE FUNCTION vessa_private.device_member_problem(p_object jsonb, p_path text, p_key text, p_kind text)
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE
    WHEN NOT p_object ? p_key THEN format('"%s.%s": missing', p_path, p_key)
    WHEN p_kind = 'an integer' AND vessa_private.device_json_kind(p_object -> p_key) = 'an integer'
         AND vessa_private.param_json_integer(p_object -> p_key) IS NULL
      THEN format('"%s.%s": integer out of range', p_path, p_key)
    WHEN vessa_private.device_json_kind(p_object -> p_key) <> p_kind
      THEN format('"%s.%s": expected %s, got %s', p_path, p_key, p_kind, vessa_private.device_json_kind(p_object -> p_key))
  END;
$$;

-- The caller's session: when it began and the installation it reports for,
-- once it has reported.
CREATE FUNCTION vessa_private.device_caller_session(OUT session_id uuid, OUT created_at timestamptz,
                                                    OUT installation_id text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  SELECT s.id, s.created_at, i.installation_id INTO session_id, created_at, installation_id
    FROM auth.sessions s LEFT JOIN vessa_private.session_installations i ON i.session_id = s.id
   WHERE s.id = nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'session_id', '')::uuid
     AND s.user_id = auth.uid();
  IF NOT FOUND THEN RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'session_revoked'; END IF;
END;
$$;

-- The record every device list answers with. session_alive is computed, so
-- a sign-out anywhere shows in the next list without touching the row.
CREATE FUNCTION vessa_private.device_record(d public.devices, p_alive boolean) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT jsonb_build_object(
    'installation_id', d.installation_id, 'user_id', d.user_id, 'name', d.name, 'platform', d.platform,
    'app_build', d.app_build, 'public_key', d.public_key, 'can_host', d.can_host, 'ssh_username', d.ssh_username,
    'ssh_port', d.ssh_port, 'device_semantics_sealed', d.device_semantics_sealed,
    'device_semantics_revision', d.device_semantics_revision, 'last_seen_at', d.last_seen_at,
    'setup_state', d.setup_state, 'screen_access_default', d.screen_access_default,
    'reachable_endpoints', d.reachable_endpoints, 'session_id', d.session_id, 'created_at', d.created_at,
    'data_route', d.data_route, 'data_route_min_build', d.data_route_min_build, 'revoked_at', d.revoked_at,
    'session_alive', p_alive, 'updated_at', d.updated_at);
$$;

-- "Linux device" and the like: what a sealed account shows instead of the
-- name the user gave.
CREATE FUNCTION vessa_private.device_generic_name(p_platform text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE translate(coalesce(p_platform, ''), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
    WHEN 'macos' THEN 'macOS device'
    WHEN 'darwin' THEN 'macOS device'
    WHEN 'android' THEN 'Android device'
    WHEN 'ios' THEN 'iOS device'
    WHEN 'windows' THEN 'Windows device'
    WHEN 'linux' THEN 'Linux device'
    WHEN 'web' THEN 'Web device'
    ELSE 'Device' END;
$$;

-- "dual" until the account switches to "sealed_only".
CREATE FUNCTION vessa_private.device_seal_mode(p_user uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT coalesce((SELECT mode FROM public.account_seal_state WHERE user_id = p_user), 'dual');
$$;

CREATE FUNCTION vessa_private.device_recipient_epoch(p_user uuid) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT coalesce((SELECT recipient_epoch FROM public.account_seal_state WHERE user_id = p_user), 0);
$$;

-- The recipient set changed: every envelope sealed before is stale.
CREATE FUNCTION vessa_private.device_advance_recipient_epoch(p_user uuid) RETURNS bigint
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  INSERT INTO public.account_seal_state AS a (user_id, recipient_epoch) VALUES (p_user, 1)
  ON CONFLICT (user_id) DO UPDATE SET recipient_epoch = a.recipient_epoch + 1
  RETURNING recipient_epoch;
$$;

-- Forgets the installation's seal recipients; the epoch moves when any went.
CREATE FUNCTION vessa_private.device_drop_seal_recipients(p_user uuid, p_installation text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  DELETE FROM public.device_seal_recipients WHERE user_id = p_user AND installation_id = p_installation;
  IF FOUND THEN PERFORM vessa_private.device_advance_recipient_epoch(p_user); END IF;
END;
$$;

-- A session ends by its row leaving the auth service's table.
CREATE FUNCTION vessa_private.device_end_session(p_session uuid) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  DELETE FROM vessa_private.session_installations WHERE session_id = p_session;
  DELETE FROM auth.sessions WHERE id = p_session;
$$;

-- The terminal answers that sign a client out: the device was removed from
-- the account, or a newer sign-in on the same installation took it over.
CREATE FUNCTION vessa_private.device_refuse_retired(d public.devices)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF d.retired_at IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'device_retired';
  END IF;
END;
$$;

CREATE FUNCTION vessa_private.device_refuse_superseded(d public.devices, p_session_id uuid, p_began timestamptz)
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF d.session_id IS NULL OR d.session_id = p_session_id THEN RETURN; END IF;
  IF EXISTS (SELECT 1 FROM auth.sessions s WHERE s.id = d.session_id AND s.user_id = d.user_id
                AND s.created_at > p_began) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'session superseded';
  END IF;
END;
$$;

-- A list request from a session whose installation was retired or taken
-- over answers like report_device would, so the client signs out.
CREATE FUNCTION vessa_private.device_refuse_stale_caller() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  session record := vessa_private.device_caller_session();
  own public.devices;
BEGIN
  IF session.installation_id IS NULL THEN RETURN; END IF;
  SELECT * INTO own FROM public.devices WHERE user_id = auth.uid() AND installation_id = session.installation_id;
  IF NOT FOUND THEN RETURN; END IF;
  PERFORM vessa_private.device_refuse_retired(own);
  PERFORM vessa_private.device_refuse_superseded(own, session.session_id, session.created_at);
END;
$$;

-- A device of the caller's account that is not retired; others do not exist
-- as far as the caller can tell.
CREATE FUNCTION vessa_private.device_require_own(p_installation text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM public.devices WHERE user_id = auth.uid() AND installation_id = p_installation
                    AND retired_at IS NULL) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'device_not_found';
  END IF;
END;
$$;

-- A stamp, not just the time: every write after this answer is later than
-- it, so a pull bounded by it never misses one.
CREATE FUNCTION public.get_server_time() RETURNS timestamptz
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT vessa_private.next_stamp();
$$;

CREATE FUNCTION public.report_device(
  device_installation_id jsonb DEFAULT NULL, device_name jsonb DEFAULT NULL, device_platform jsonb DEFAULT NULL,
  device_public_key jsonb DEFAULT NULL, device_can_host jsonb DEFAULT NULL, device_ssh_username jsonb DEFAULT NULL,
  device_ssh_port jsonb DEFAULT NULL, device_setup_state jsonb DEFAULT NULL, device_app_build jsonb DEFAULT NULL,
  device_push_token jsonb DEFAULT NULL, device_push_provider jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  installation text := vessa_private.param_identifier(device_installation_id, 'device_installation_id', 128);
  name text := vessa_private.param_optional_text(device_name, 'device_name');
  platform text := vessa_private.param_optional_text(device_platform, 'device_platform');
  public_key text := vessa_private.param_optional_text(device_public_key, 'device_public_key');
  can_host boolean := coalesce(vessa_private.param_optional_flag(device_can_host, 'device_can_host'), false);
  ssh_username text := vessa_private.param_optional_text(device_ssh_username, 'device_ssh_username');
  ssh_port bigint := vessa_private.param_optional_integer(device_ssh_port, 'device_ssh_port', p_whole_floats => false);
  app_build bigint;
  push_token text;
  push_provider text;
  health jsonb;
  session record;
  existing public.devices;
  reported_at timestamptz := clock_timestamp();
BEGIN
  IF ssh_port NOT BETWEEN 1 AND 65535 THEN PERFORM vessa_private.param_invalid('device_ssh_port'); END IF;
  app_build := vessa_private.param_optional_integer(device_app_build, 'device_app_build', p_whole_floats => false);
  push_token := vessa_private.param_optional_text(device_push_token, 'device_push_token');
  push_provider := vessa_private.param_optional_text(device_push_provider, 'device_push_provider');
  IF device_setup_state IS NOT NULL THEN
    IF jsonb_typeof(device_setup_state) <> 'object' THEN
      RAISE EXCEPTION USING ERRCODE = '23514', MESSAGE = 'device_setup_state must be an object';
    END IF;
    IF device_setup_state ? 'connection_health' THEN
      health := device_setup_state -> 'connection_health';
      IF jsonb_typeof(health) <> 'object' THEN
        RAISE EXCEPTION USING ERRCODE = '23514', MESSAGE = 'connection_health must be an object';
      END IF;
      IF octet_length(vessa_private.json_text(health)) > 8 * 1024 THEN
        RAISE EXCEPTION USING ERRCODE = '23514', MESSAGE = 'connection_health exceeds 8 KiB';
      END IF;
    END IF;
    IF octet_length(vessa_private.json_text(device_setup_state)) > 16 * 1024 THEN
      RAISE EXCEPTION USING ERRCODE = '23514', MESSAGE = 'device_setup_state exceeds 16 KiB';
    END IF;
  END IF;

  session := vessa_private.device_caller_session();
  SELECT * INTO existing FROM public.devices d WHERE d.user_id = caller AND d.installation_id = installation;
  IF FOUND THEN PERFORM vessa_private.device_refuse_retired(existing); END IF;
  IF session.installation_id IS DISTINCT FROM installation AND session.installation_id IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'session_installation_conflict';
  END IF;
  IF existing.user_id IS NOT NULL THEN
    PERFORM vessa_private.device_refuse_superseded(existing, session.session_id, session.created_at);
    -- A sign-in after the revocation restores the device; the session that
    -- was current when it was revoked stays signed out.
    IF session.created_at <= existing.revoked_at THEN
      RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'session_revoked';
    END IF;
  END IF;
  -- Sealed accounts keep no plaintext of the machine on the server.
  IF vessa_private.device_seal_mode(caller) = 'sealed_only' THEN
    name := vessa_private.device_generic_name(platform);
    ssh_username := NULL;
    ssh_port := NULL;
  END IF;

  INSERT INTO public.devices AS d (user_id, installation_id, name, platform, app_build, public_key, can_host,
                                   ssh_username, ssh_port, setup_state, push_token, push_provider, last_seen_at,
                                   session_id, created_at, updated_at)
  VALUES (caller, installation, name, platform, app_build, public_key, can_host, ssh_username, ssh_port,
          device_setup_state, push_token, push_provider, reported_at, session.session_id, reported_at,
          vessa_private.next_stamp())
  ON CONFLICT (user_id, installation_id) DO UPDATE SET
    name = EXCLUDED.name, platform = EXCLUDED.platform, app_build = EXCLUDED.app_build,
    public_key = EXCLUDED.public_key, can_host = EXCLUDED.can_host, ssh_username = EXCLUDED.ssh_username,
    ssh_port = EXCLUDED.ssh_port, setup_state = coalesce(EXCLUDED.setup_state, d.setup_state),
    push_token = coalesce(EXCLUDED.push_token, d.push_token),
    push_provider = coalesce(EXCLUDED.push_provider, d.push_provider),
    last_seen_at = EXCLUDED.last_seen_at, session_id = EXCLUDED.session_id, revoked_at = NULL;
  INSERT INTO vessa_private.session_installations (session_id, user_id, installation_id)
  VALUES (session.session_id, caller, installation)
  ON CONFLICT (session_id) DO UPDATE SET installation_id = EXCLUDED.installation_id;
END;
$$;

CREATE FUNCTION public.list_account_devices_downlink(p_since jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  since timestamptz := vessa_private.param_optional_time(p_since, 'p_since');
BEGIN
  PERFORM vessa_private.device_refuse_stale_caller();
  RETURN coalesce((
    SELECT jsonb_agg(CASE WHEN since IS NULL OR d.updated_at > since
                          THEN vessa_private.device_record(d, s.id IS NOT NULL)
                          ELSE jsonb_build_object('installation_id', d.installation_id, 'downlink_stub', true,
                                                  'revoked_at', d.revoked_at, 'session_alive', s.id IS NOT NULL,
                                                  'updated_at', d.updated_at) END
                     ORDER BY d.installation_id COLLATE "C")
      FROM public.devices d LEFT JOIN auth.sessions s ON s.id = d.session_id
     WHERE d.user_id = auth.uid() AND d.retired_at IS NULL), '[]');
END;
$$;

CREATE FUNCTION public.list_account_devices() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  PERFORM vessa_private.device_refuse_stale_caller();
  RETURN coalesce((
    SELECT jsonb_agg(vessa_private.device_record(d, s.id IS NOT NULL) ORDER BY d.installation_id COLLATE "C")
      FROM public.devices d LEFT JOIN auth.sessions s ON s.id = d.session_id
     WHERE d.user_id = auth.uid() AND d.retired_at IS NULL), '[]');
END;
$$;

-- Every update of a device row takes a new write stamp (the managed trigger),
-- so the other devices pull the change.
CREATE FUNCTION public.set_screen_access_default(p_machine_installation_id jsonb DEFAULT NULL,
                                                 p_enabled jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  installation text := vessa_private.param_identifier(p_machine_installation_id, 'p_machine_installation_id', 128);
  enabled boolean := vessa_private.param_flag(p_enabled, 'p_enabled');
BEGIN
  PERFORM vessa_private.device_require_own(installation);
  UPDATE public.devices SET screen_access_default = enabled
   WHERE user_id = auth.uid() AND installation_id = installation;
END;
$$;

-- Without a code, a session may revoke only the installation it reports for.
-- Its session ends with the sign-out that follows.
CREATE FUNCTION public.revoke_current_device(target_installation_id jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  target text := vessa_private.param_identifier(target_installation_id, 'target_installation_id', 128);
  session record := vessa_private.device_caller_session();
BEGIN
  IF session.installation_id IS DISTINCT FROM target OR NOT EXISTS (
       SELECT 1 FROM public.devices WHERE user_id = auth.uid() AND installation_id = target AND retired_at IS NULL) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'not eligible';
  END IF;
  UPDATE public.devices SET revoked_at = clock_timestamp() WHERE user_id = auth.uid() AND installation_id = target;
  PERFORM vessa_private.device_drop_seal_recipients(auth.uid(), target);
END;
$$;

-- The refusal of a code-gated action on another device, as the error text of
-- its {ok:false} answer; none when it may go ahead. Refusals that need no
-- code come first so they do not spend one. A wrong code's count commits
-- with the answer.
CREATE FUNCTION vessa_private.device_refuse_code_gated(p_target text, p_code text, p_own_device_refusal text)
RETURNS text LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  device public.devices;
  session record;
BEGIN
  SELECT * INTO device FROM public.devices WHERE user_id = auth.uid() AND installation_id = p_target;
  IF NOT FOUND OR device.retired_at IS NOT NULL THEN RETURN 'device_not_found'; END IF;
  session := vessa_private.device_caller_session();
  IF session.installation_id = p_target OR device.session_id = session.session_id THEN
    RETURN p_own_device_refusal;
  END IF;
  IF auth.consume_reauthentication_code(auth.uid(), p_code) <> 'accepted' THEN
    RETURN 'invalid_or_expired_code';
  END IF;
  RETURN NULL;
END;
$$;

-- The installation's live sessions: those reporting for it and the one its
-- row is bound to.
CREATE FUNCTION vessa_private.device_end_installation_sessions(p_installation text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  PERFORM vessa_private.device_end_session(s.id)
     FROM auth.sessions s LEFT JOIN vessa_private.session_installations i ON i.session_id = s.id
    WHERE s.user_id = auth.uid()
      AND (i.installation_id = p_installation
           OR s.id = (SELECT d.session_id FROM public.devices d
                       WHERE d.user_id = auth.uid() AND d.installation_id = p_installation));
END;
$$;

-- Signs the other device out; it stays listed and comes back when it signs
-- in again.
CREATE FUNCTION public.logout_device(target_installation_id jsonb DEFAULT NULL, code jsonb DEFAULT NULL)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  target text := vessa_private.param_identifier(target_installation_id, 'target_installation_id', 128);
  given_code text := vessa_private.param_any_text(code, 'code');
  refused text := vessa_private.device_refuse_code_gated(target, given_code, 'cannot_logout_current_device');
BEGIN
  IF refused IS NOT NULL THEN RETURN jsonb_build_object('ok', false, 'error', refused); END IF;
  PERFORM vessa_private.device_end_installation_sessions(target);
  UPDATE public.devices SET updated_at = vessa_private.next_stamp()
   WHERE user_id = auth.uid() AND installation_id = target;
  RETURN jsonb_build_object('ok', true);
END;
$$;

-- Removes a computer and its projects from the account for good: its
-- installation id is refused from now on. The projects are deleted softly,
-- stamped, so every other device pulls the deletion.
CREATE FUNCTION public.retire_host(target_installation_id jsonb DEFAULT NULL, code jsonb DEFAULT NULL)
RETURNS jsonb LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  target text := vessa_private.param_identifier(target_installation_id, 'target_installation_id', 128);
  given_code text := vessa_private.param_any_text(code, 'code');
  refused text := vessa_private.device_refuse_code_gated(target, given_code, 'cannot_remove_current_device');
  removed_at timestamptz := clock_timestamp();
BEGIN
  IF refused IS NOT NULL THEN RETURN jsonb_build_object('ok', false, 'error', refused); END IF;
  PERFORM vessa_private.device_end_installation_sessions(target);
  UPDATE public.devices SET retired_at = removed_at WHERE user_id = auth.uid() AND installation_id = target;
  PERFORM vessa_private.device_drop_seal_recipients(auth.uid(), target);
  UPDATE public.projects SET deleted_at = removed_at
   WHERE user_id = auth.uid() AND machine_installation_id = target AND deleted_at IS NULL;
  RETURN jsonb_build_object('ok', true);
END;
$$;

-- A wrong guess must stay counted, so the refusal is an answer with an error
-- status rather than a raised error, which would roll the count back.
CREATE FUNCTION public.verify_reveal_code(code jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  given_code text := vessa_private.param_any_text(code, 'code');
BEGIN
  IF auth.consume_reauthentication_code(auth.uid(), given_code) <> 'accepted' THEN
    PERFORM set_config('response.status', '400', true);
    RETURN jsonb_build_object('code', 'P0001', 'message', 'invalid or expired code', 'details', NULL, 'hint', NULL);
  END IF;
  RETURN 'true';
END;
$$;

-- A bad list fails the reconcile of every device that reads it, so nothing
-- but the exact endpoint form is stored.
CREATE FUNCTION vessa_private.device_endpoints_problem(p_endpoints jsonb) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  endpoint jsonb;
  path text;
  problem text;
  key text;
  host text;
  port numeric;
BEGIN
  IF jsonb_typeof(p_endpoints) <> 'array' THEN RETURN 'expected a list'; END IF;
  IF jsonb_array_length(p_endpoints) > 8 THEN RETURN 'at most 8 endpoints'; END IF;
  FOR i IN 0 .. jsonb_array_length(p_endpoints) - 1 LOOP
    endpoint := p_endpoints -> i;
    path := format('p_endpoints[%s]', i);
    IF jsonb_typeof(endpoint) <> 'object' THEN RETURN path || ' is not an object'; END IF;
    FOREACH key IN ARRAY ARRAY['host', 'port', 'transport', 'route_class'] LOOP
      IF NOT endpoint ? key THEN RETURN format('"%s.%s": missing', path, key); END IF;
    END LOOP;
    SELECT k INTO key FROM jsonb_object_keys(endpoint) k
     WHERE k NOT IN ('host', 'port', 'transport', 'route_class') LIMIT 1;
    IF key IS NOT NULL THEN RETURN format('"%s.%s": unexpected key', path, key); END IF;
    problem := coalesce(vessa_private.device_member_problem(endpoint, path, 'host', 'a string'),
                        vessa_private.device_member_problem(endpoint, path, 'port', 'an integer'),
                        vessa_private.device_member_problem(endpoint, path, 'transport', 'a string'),
                        vessa_private.device_member_problem(endpoint, path, 'route_class', 'a string'));
    IF problem IS NOT NULL THEN RETURN problem; END IF;
    host := endpoint ->> 'host';
    port := (endpoint ->> 'port')::numeric;
    IF octet_length(host) NOT BETWEEN 1 AND 253 THEN RETURN path || '.host must be 1 to 253 characters'; END IF;
    IF port NOT BETWEEN 1024 AND 65535 THEN RETURN path || '.port must be 1024 to 65535'; END IF;
    IF endpoint ->> 'transport' = '' THEN RETURN path || '.transport is empty'; END IF;
    IF endpoint ->> 'route_class' NOT IN ('public_direct', 'user_relay') THEN
      RETURN path || '.route_class must be public_direct or user_relay';
    END IF;
  END LOOP;
  RETURN NULL;
END;
$$;

CREATE FUNCTION public.set_device_reachable_endpoints(p_installation_id jsonb DEFAULT NULL,
                                                      p_endpoints jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  installation text := vessa_private.param_identifier(p_installation_id, 'p_installation_id', 128);
  problem text;
BEGIN
  IF p_endpoints IS NOT NULL THEN
    problem := vessa_private.device_endpoints_problem(p_endpoints);
    IF problem IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'invalid reachable endpoints', DETAIL = problem;
    END IF;
  END IF;
  PERFORM vessa_private.device_require_own(installation);
  UPDATE public.devices SET reachable_endpoints = p_endpoints
   WHERE user_id = auth.uid() AND installation_id = installation;
END;
$$;

CALL vessa_private.grant_to_signed_in(ARRAY[
  'public.get_server_time()',
  'public.report_device(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.list_account_devices_downlink(jsonb)', 'public.list_account_devices()',
  'public.set_screen_access_default(jsonb, jsonb)', 'public.revoke_current_device(jsonb)',
  'public.logout_device(jsonb, jsonb)', 'public.verify_reveal_code(jsonb)', 'public.retire_host(jsonb, jsonb)',
  'public.set_device_reachable_endpoints(jsonb, jsonb)']);
CALL vessa_private.revoke_helpers(ARRAY['device\_%']);
