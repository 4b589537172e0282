-- The analytics, diagnostics, telemetry and install hand-off functions. Every
-- identity a payload names is checked against the caller: the user against
-- the token, installations against the account's live devices. Parameters
-- are jsonb, read with the shared param_ helpers.

-- Values ----------------------------------------------------------------------

-- An error as the local backend raises it, with details only where it gives some.
CREATE FUNCTION vessa_private.report_raise(p_message text, p_state text, p_details text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog AS $$
BEGIN
  -- An empty DETAIL would reach the client as "" rather than as none.
  IF p_details IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = p_state, MESSAGE = p_message;
  END IF;
  RAISE EXCEPTION USING ERRCODE = p_state, MESSAGE = p_message, DETAIL = p_details;
END;
$$;

-- The text of a JSON string; none for any other value.
CREATE FUNCTION vessa_private.report_string(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN jsonb_typeof(p_value) = 'string' THEN p_value #>> '{}' END;
$$;

-- A time as the local backend writes one into stored JSON, in UTC whatever
-- the session's zone: to_jsonb would follow the zone.
CREATE FUNCTION vessa_private.report_time_text(p_time timestamptz) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT to_char(p_time AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"');
$$;

-- Devices and forwarding ----------------------------------------------------

-- The caller's device of that installation, unless it was retired.
CREATE FUNCTION vessa_private.report_account_device(p_user uuid, p_installation text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT EXISTS (SELECT 1 FROM public.devices d
                  WHERE d.user_id = p_user AND d.installation_id = p_installation AND d.retired_at IS NULL);
$$;

-- A host forwards what its clients gave it: its installation id, which must
-- be a device of the caller's account; none when nothing is forwarded.
CREATE FUNCTION vessa_private.report_forwarder(p_user uuid, p_via jsonb, p_forwarder jsonb) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog AS $$
DECLARE
  forwarder text := vessa_private.report_string(p_forwarder);
BEGIN
  IF vessa_private.param_is_null(p_via) AND vessa_private.param_is_null(p_forwarder) THEN RETURN NULL; END IF;
  IF vessa_private.report_string(p_via) IS DISTINCT FROM 'host' OR forwarder IS NULL OR forwarder = '' THEN
    PERFORM vessa_private.report_raise('invalid_forwarder', '22023');
  END IF;
  IF NOT vessa_private.report_account_device(p_user, forwarder) THEN
    PERFORM vessa_private.report_raise('forwarder_not_authorized', '42501');
  END IF;
  RETURN forwarder;
END;
$$;

CREATE FUNCTION vessa_private.report_forwarding(p_forwarder text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN p_forwarder IS NULL THEN '{}'::jsonb
              ELSE jsonb_build_object('upload_via', 'host', 'forwarder_installation_id', p_forwarder) END;
$$;

-- The client's address as the gateway passes it on. The deployment's own
-- proxy appends the address it was reached from to X-Forwarded-For, so the
-- last entry is the peer; entries before it are whatever the client sent.
CREATE FUNCTION vessa_private.report_peer_address() RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT nullif(btrim((regexp_split_to_array(forwarded, ','))[array_length(regexp_split_to_array(forwarded, ','), 1)]), '')
    FROM (SELECT nullif(current_setting('request.headers', true), '')::jsonb ->> 'x-forwarded-for' AS forwarded) h;
$$;

-- Telemetry report rules ----------------------------------------------------
-- The rules a host applies before it forwards a report, so a report refused
-- there cannot be slipped in directly.

CREATE FUNCTION vessa_private.report_among(p_value jsonb, p_words text[]) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(vessa_private.report_string(p_value) = ANY (p_words), false);
$$;

CREATE FUNCTION vessa_private.report_integer_in(p_value jsonb, p_low bigint, p_high bigint) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN jsonb_typeof(p_value) = 'number' AND p_value::text ~ '^-?[0-9]+$'
              THEN p_value::text::numeric BETWEEN p_low AND p_high ELSE false END;
$$;

-- Exactly eight lower-case hex digits.
CREATE FUNCTION vessa_private.report_fingerprint8(p_value jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(vessa_private.report_string(p_value) ~ '^[0-9a-f]{8}$', false);
$$;

-- A value that is absent or null counts as not given.
CREATE FUNCTION vessa_private.report_given(p_object jsonb, p_key text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN jsonb_typeof(p_object -> p_key) IS DISTINCT FROM 'null' THEN p_object -> p_key END;
$$;

CREATE FUNCTION vessa_private.report_health_entry_valid(p_key text, p_value jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE
    WHEN p_key IN ('v', 'observed_at_ms', 'iroh_last_ok_ms') THEN vessa_private.report_integer_in(p_value, 0, 9999999999999)
    WHEN p_key IN ('host_app_build', 'managed_version') THEN vessa_private.report_integer_in(p_value, 1, 2147483647)
    WHEN p_key = 'keys_truncated' THEN jsonb_typeof(p_value) = 'boolean'
    WHEN p_key = 'host_key_md5_fp8' THEN vessa_private.report_fingerprint8(p_value)
    WHEN p_key = 'client_keys' THEN CASE WHEN jsonb_typeof(p_value) <> 'array' THEN false ELSE
      jsonb_array_length(p_value) <= 128 AND NOT EXISTS (
        SELECT 1 FROM jsonb_array_elements(p_value) k(entry)
         WHERE NOT CASE WHEN jsonb_typeof(k.entry) <> 'object' THEN false ELSE
                 (SELECT count(*) FROM jsonb_object_keys(k.entry)) = 3
                 AND coalesce(length(vessa_private.report_string(k.entry -> 'installation_id')) BETWEEN 1 AND 256, false)
                 AND vessa_private.report_fingerprint8(k.entry -> 'key_fp8')
                 AND coalesce(jsonb_typeof(k.entry -> 'present') = 'boolean', false) END) END
    WHEN p_key = 'run_mode' THEN vessa_private.report_among(p_value, '{gui,systemd,headless,unknown}')
    WHEN p_key = 'iroh_state' THEN vessa_private.report_among(p_value,
      '{disabled_compile,disabled_platform,disabled_account,inactive,listener_failed,runtime_failed,bind_failed,'
      'identity_failed,sign_failed,track_failed,published,starting,unknown}')
    WHEN p_key = 'iroh_detail' THEN vessa_private.report_among(p_value,
      '{permission_denied,timeout,library_missing,bind_conflict,signing_key_unavailable,invalid_signal,unknown}')
    WHEN p_key = 'presence_state' THEN vessa_private.report_among(p_value, '{subscribed,disconnected,unknown}')
    WHEN p_key IN ('sshd_loopback', 'sshd_advertised') THEN vessa_private.report_among(p_value, '{ok,refused,timeout,unknown}')
    WHEN p_key = 'managed_state' THEN
      vessa_private.report_among(p_value, '{ok,missing,malformed,write_failed,read_failed,unknown}')
    WHEN p_key = 'managed_permissions' THEN vessa_private.report_among(p_value, '{ok,bad,unknown}')
    WHEN p_key = 'sshd_config' THEN vessa_private.report_among(p_value, '{expected,different,unknown}')
    WHEN p_key = 'login_user_match' THEN vessa_private.report_among(p_value, '{yes,no,unknown}')
    ELSE false END;
$$;

-- A version-1 snapshot of known entries, at most 8192 bytes pretty-printed
-- with a one-space indent.
CREATE FUNCTION vessa_private.report_health_valid(p_snapshot jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
  IF jsonb_typeof(p_snapshot) IS DISTINCT FROM 'object'
     OR vessa_private.param_json_integer(p_snapshot -> 'v') IS DISTINCT FROM 1
     OR NOT p_snapshot ? 'observed_at_ms' OR NOT p_snapshot ? 'host_app_build' THEN
    RETURN false;
  END IF;
  RETURN NOT EXISTS (SELECT 1 FROM jsonb_each(p_snapshot) e WHERE NOT vessa_private.report_health_entry_valid(e.key, e.value))
     AND octet_length(vessa_private.json_text(p_snapshot, 0)) <= 8192;
END;
$$;

-- One entry of an event row: the row's own fields, or a detail that the
-- device's allow-list would keep as it is (not rewrite, clamp or drop).
CREATE FUNCTION vessa_private.report_event_entry_valid(p_key text, p_value jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE
    WHEN p_key = 'stage' THEN vessa_private.report_among(p_value,
      '{start,probe_ok,ready,cancel,fail,grace,commit_start,commit_end,probe_winner,final_winner,gate,candidates,'
      'probe,dial,activate,winner,relayFallback,upgradeProbe,upgrade,presenceVerify,died}')
    WHEN p_key = 'result' THEN vessa_private.report_among(p_value,
      '{skipped,snapshot,freeDirect,reachable,unreachable,selected,succeeded,failed,fallback,hit,deferred,taken_over,'
      'miss,noCandidates,unsupported,verified,missingKey,expired,badSignature,parse,presenceLiveTracked,'
      'presenceLiveAbsent,presenceStaleTracked,presenceStaleAbsent}')
    WHEN p_key = 'route_class' THEN
      jsonb_typeof(p_value) = 'null' OR vessa_private.report_among(p_value, '{p0,p1,p2,p3_web,p3_native,p4a,p4b,p5}')
    WHEN p_key = 'transport' THEN vessa_private.report_among(p_value, '{ssh,app_auth_tcp_v1,iroh,webrtc,relay,unknown}')
    WHEN p_key = 'error_kind' THEN
      vessa_private.report_among(p_value, '{timeout,authentication,policy,transport,unavailable,unknown}')
    WHEN p_key = 'duration_ms' THEN vessa_private.report_integer_in(p_value, 0, 3600000)
    WHEN p_key IN ('error_detail', 'error_cause', 'deny_reason') THEN vessa_private.report_among(p_value,
      '{SSHHostkeyError,SSHAuthFailError,SSHAuthAbortError,SSHSocketError,SSHHandshakeError,SSHPacketError,'
      'SSHStateError,SocketException,WebSocketException,TimeoutException,unknown,unknown_403,service_suspended,'
      'policy_unavailable,account_policy_unavailable,relay_target_unauthorized,account_deleted,'
      'attempt_or_winner_conflict,RELAY_TARGET_INVALID,RELAY_TARGET_UNAUTHORIZED,RELAY_LOOP_FORBIDDEN,'
      'RELAY_NO_DIRECT_ROUTE,RELAY_DOWNSTREAM_TIMEOUT,RELAY_DOWNSTREAM_REFUSED,RELAY_DOWNSTREAM_AUTH_FAILED,'
      'RELAY_BUSY,RELAY_INTERNAL,machine_agent_offline,relay_not_activated,relay_activated_elsewhere,'
      'relay_gate_unknown_host,relay_cooldown,no_route,cancelled,iroh:directReady,iroh:relayedOnly,iroh:cancelled,'
      'iroh:invalidSignal,iroh:authRejected,iroh:pathTimeout,iroh:udpBlocked,iroh:transportClosed,iroh:ffiPanic,'
      'iroh:unknown}')
    WHEN p_key = 'failure_phase' THEN vessa_private.report_among(p_value, '{probe,tcp,app_auth,ssh_auth,commit,transport}')
    WHEN p_key = 'error_origin' THEN vessa_private.report_among(p_value,
      '{ssh,p4_host,h_admission,p4_lease,p5_upgrade,p5_activate,policy_lookup,cache,iroh,socket}')
    WHEN p_key = 'pin_check' THEN
      vessa_private.report_among(p_value, '{not_configured,matched,mismatched,algorithm_mismatch,not_reached}')
    WHEN p_key = 'host_key_algorithm' THEN vessa_private.report_among(p_value,
      '{ssh-ed25519,ssh-rsa,rsa-sha2-256,rsa-sha2-512,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,unknown}')
    WHEN p_key = 'host_key_current_match' THEN vessa_private.report_among(p_value, '{yes,no,unknown,not_configured}')
    WHEN p_key = 'suspended_during_attempt' THEN jsonb_typeof(p_value) = 'boolean'
    WHEN p_key IN ('pin_expected_fp8', 'pin_observed_fp8') THEN vessa_private.report_fingerprint8(p_value)
    WHEN p_key = 'http_status' THEN vessa_private.report_integer_in(p_value, 100, 599)
    WHEN p_key = 'close_code' THEN vessa_private.report_integer_in(p_value, 0, 4999)
    WHEN p_key = 'socket_errno' THEN vessa_private.report_integer_in(p_value, 0, 65535)
    WHEN p_key IN ('probe_ms', 'tcp_ms', 'app_auth_ms', 'ssh_ms', 'budget_ms', 'timer_late_ms', 'at_ms', 'deadline_ms',
                   'ssh_authenticated_ms', 'prepare_ms', 'handoff_ms') THEN
      vessa_private.report_integer_in(p_value, 0, 3600000)
    WHEN p_key = 'candidate_index' THEN vessa_private.report_integer_in(p_value, 0, 255)
    WHEN p_key IN ('raw_count', 'truncated_count') THEN vessa_private.report_integer_in(p_value, 0, 100000)
    WHEN p_key IN ('route_name', 'old_route', 'new_route') THEN vessa_private.report_among(p_value,
      '{lan,tailscale,public_direct,iroh,account_relay,accountRelay,relay,user_relay,unknown}')
    WHEN p_key = 'reason' THEN vessa_private.report_among(p_value,
      '{active_streams,takeover_rejected,grace_expired,lost_race,commit_failed,timeout,compile,platform,account,'
      'no_descriptor,descriptor_stale,runtime_init_failed,app_hidden,no_device_key}')
    ELSE false END;
$$;

-- Only the report's own keys, retry series fields that agree with each
-- other, a valid health snapshot, and event rows as the device writes them.
CREATE FUNCTION vessa_private.report_telemetry_valid(p_report jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  series jsonb := vessa_private.report_given(p_report, 'attempt_series_id');
  retry jsonb := vessa_private.report_given(p_report, 'retry_index');
  represented jsonb := vessa_private.report_given(p_report, 'represented_attempts');
  given jsonb;
  events jsonb := vessa_private.report_given(p_report, 'events');
BEGIN
  IF jsonb_typeof(p_report) IS DISTINCT FROM 'object' THEN RETURN false; END IF;
  IF EXISTS (SELECT 1 FROM jsonb_object_keys(p_report) k WHERE NOT k = ANY (ARRAY[
      'attempt_id', 'attempt_series_id', 'retry_index', 'represented_attempts', 'retry_source', 'retry_delay_ms',
      'client_key_fp8', 'registered_key_match', 'host_health_snapshot', 'installation_id', 'app_build', 'platform',
      'previous_attempt_id', 'host_installation_id', 'host_app_build', 'trigger', 'outcome', 'network_type',
      'same_network', 'winner', 'route_class', 'elapsed_ms', 'events', 'occurred_at', 'schema_version', 'client_ip',
      'client_country', 'client_asn', 'client_as_org', 'client_colo', 'client_timezone', 'client_locale',
      'client_lan_prefix_class', 'client_ipv6_gua', 'host_ip', 'host_country', 'host_asn', 'host_as_org', 'host_colo',
      'host_timezone', 'host_lan_prefix_class', 'proxy_suspected']::text[])) THEN
    RETURN false;
  END IF;
  -- The series fields come as a set: one alone says nothing about how many
  -- attempts the report stands for.
  IF series IS NOT NULL OR retry IS NOT NULL OR represented IS NOT NULL THEN
    IF series IS NULL OR retry IS NULL OR represented IS NULL
       OR coalesce(vessa_private.report_string(series) !~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$', true)
       OR NOT vessa_private.report_integer_in(retry, 0, 1000000)
       OR NOT vessa_private.report_integer_in(represented, 1, 1000000) THEN
      RETURN false;
    END IF;
    IF represented::text::bigint > retry::text::bigint + 1 THEN RETURN false; END IF;
  END IF;
  given := vessa_private.report_given(p_report, 'retry_delay_ms');
  IF given IS NOT NULL AND NOT vessa_private.report_integer_in(given, 0, 600000) THEN RETURN false; END IF;
  given := vessa_private.report_given(p_report, 'retry_source');
  IF given IS NOT NULL AND NOT vessa_private.report_among(given,
      '{user,foreground,network,host_online,backoff,policy_cooldown,p4_restart}') THEN
    RETURN false;
  END IF;
  given := vessa_private.report_given(p_report, 'registered_key_match');
  IF given IS NOT NULL AND NOT vessa_private.report_among(given, '{yes,no,unknown}') THEN RETURN false; END IF;
  given := vessa_private.report_given(p_report, 'client_key_fp8');
  IF given IS NOT NULL AND NOT vessa_private.report_fingerprint8(given) THEN RETURN false; END IF;
  given := vessa_private.report_given(p_report, 'host_health_snapshot');
  IF given IS NOT NULL AND NOT vessa_private.report_health_valid(given) THEN RETURN false; END IF;
  IF events IS NULL THEN RETURN true; END IF;
  IF jsonb_typeof(events) <> 'array' OR jsonb_array_length(events) > 128 THEN RETURN false; END IF;
  RETURN NOT EXISTS (
    SELECT 1 FROM jsonb_array_elements(events) r(event)
     WHERE CASE WHEN jsonb_typeof(r.event) <> 'object' THEN true
                ELSE EXISTS (SELECT 1 FROM jsonb_each(r.event) e
                              WHERE NOT vessa_private.report_event_entry_valid(e.key, e.value)) END);
END;
$$;

-- What a report must carry before anything else is judged, and whom it may
-- name; raises as the local backend does, naming the attempt.
CREATE FUNCTION vessa_private.report_check_telemetry(p_user uuid, p_report jsonb) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
DECLARE
  attempt text := vessa_private.report_string(p_report -> 'attempt_id');
  installation text := vessa_private.report_string(p_report -> 'installation_id');
  occurred text := vessa_private.report_string(p_report -> 'occurred_at');
BEGIN
  IF jsonb_typeof(p_report) IS DISTINCT FROM 'object' THEN
    PERFORM vessa_private.report_raise('invalid_report', '22023');
  END IF;
  IF attempt IS NULL OR attempt = '' OR octet_length(attempt) > 128 OR installation IS NULL OR installation = ''
     OR vessa_private.param_json_integer(p_report -> 'app_build') IS NULL THEN
    PERFORM vessa_private.report_raise('invalid_report', '22023', attempt);
  END IF;
  IF occurred IS NULL OR vessa_private.parse_timestamp(occurred) IS NULL THEN
    PERFORM vessa_private.report_raise('invalid_occurred_at', '22023', attempt);
  END IF;
  IF p_report ? 'user_id' AND vessa_private.report_string(p_report -> 'user_id') IS DISTINCT FROM p_user::text THEN
    PERFORM vessa_private.report_raise('user_mismatch', '42501', attempt);
  END IF;
  IF NOT vessa_private.report_telemetry_valid(p_report) THEN
    PERFORM vessa_private.report_raise('invalid_report', '22023', attempt);
  END IF;
END;
$$;

-- The functions ---------------------------------------------------------------

CREATE FUNCTION public.log_client_events(events jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  received timestamptz;
  item jsonb;
BEGIN
  IF jsonb_typeof(events) IS DISTINCT FROM 'array' THEN PERFORM vessa_private.param_invalid('events'); END IF;
  IF jsonb_array_length(events) > 50 THEN PERFORM vessa_private.report_raise('too_many_events', '54000'); END IF;
  IF octet_length(vessa_private.json_text(events)) > 256 * 1024 THEN
    PERFORM vessa_private.report_raise('events_too_large', '54000');
  END IF;
  received := clock_timestamp();
  FOR item IN SELECT e.value FROM jsonb_array_elements(events) WITH ORDINALITY e(value, n) ORDER BY e.n LOOP
    IF jsonb_typeof(item) <> 'object' THEN PERFORM vessa_private.param_invalid('events'); END IF;
    INSERT INTO public.client_events (user_id, event, received_at) VALUES (caller, item, received);
  END LOOP;
END;
$$;

CREATE FUNCTION public.submit_keyring_diagnostic(payload jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
BEGIN
  IF jsonb_typeof(payload) IS DISTINCT FROM 'object' THEN PERFORM vessa_private.param_invalid('payload'); END IF;
  IF vessa_private.report_string(payload -> 'user_id') IS DISTINCT FROM caller::text THEN
    PERFORM vessa_private.report_raise('user_mismatch', '42501');
  END IF;
  -- length() counts code points, as the local limits do.
  IF length(vessa_private.report_string(payload -> 'code')) > 128
     OR length(vessa_private.report_string(payload -> 'detail')) > 1024 THEN
    PERFORM vessa_private.param_invalid('payload');
  END IF;
  INSERT INTO public.keyring_diagnostics (user_id, payload, received_at) VALUES (caller, payload, clock_timestamp());
END;
$$;

CREATE FUNCTION public.record_connection_telemetry_choice(
  p_installation_id jsonb DEFAULT NULL, p_app_build jsonb DEFAULT NULL, p_platform jsonb DEFAULT NULL,
  p_choice jsonb DEFAULT NULL, p_occurred_at jsonb DEFAULT NULL, p_schema_version jsonb DEFAULT NULL,
  p_client_country jsonb DEFAULT NULL, p_upload_via jsonb DEFAULT NULL, p_forwarder_installation_id jsonb DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  installation text := vessa_private.param_text(p_installation_id, 'p_installation_id');
  build bigint := vessa_private.param_integer(p_app_build, 'p_app_build');
  platform text := vessa_private.param_text(p_platform, 'p_platform');
  chosen text := vessa_private.param_one_of(p_choice, 'p_choice', '{allow,decline,dismissed}');
  occurred timestamptz := vessa_private.param_time(p_occurred_at, 'p_occurred_at');
  schema_version bigint := vessa_private.param_integer(p_schema_version, 'p_schema_version');
  country text := vessa_private.param_optional_text(p_client_country, 'p_client_country');
  forwarder text := vessa_private.report_forwarder(caller, p_upload_via, p_forwarder_installation_id);
  received timestamptz;
  answer jsonb;
BEGIN
  IF NOT vessa_private.report_account_device(caller, installation) THEN
    PERFORM vessa_private.report_raise('device_not_authorized', '42501');
  END IF;
  received := clock_timestamp();
  -- A forwarded choice arrives from the host's address, not the client's.
  answer := jsonb_build_object('choice', chosen, 'occurred_at', vessa_private.report_time_text(occurred),
                               'received_at', vessa_private.report_time_text(received),
                               'server_observed_ip', CASE WHEN forwarder IS NULL THEN vessa_private.report_peer_address() END,
                               'client_country', country)
            || vessa_private.report_forwarding(forwarder);
  INSERT INTO public.telemetry_choices AS c (user_id, installation_id, app_build, record, choice, received_at)
  VALUES (caller, installation, build,
          answer || jsonb_build_object('installation_id', installation, 'app_build', build, 'platform', platform,
                                       'schema_version', schema_version),
          chosen, received)
  ON CONFLICT (user_id, installation_id, app_build) DO UPDATE
    SET record = EXCLUDED.record, choice = EXCLUDED.choice, received_at = EXCLUDED.received_at;
  RETURN answer;
END;
$$;

CREATE FUNCTION public.submit_connection_telemetry_reports(
  p_reports jsonb DEFAULT NULL, p_upload_via jsonb DEFAULT NULL, p_forwarder_installation_id jsonb DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  forwarded boolean;
  bytes integer;
  forwarder text;
  item jsonb;
  attempt text;
  installation text;
  content text;
  existing text;
  received timestamptz;
  attempt_ids jsonb := '[]';
  acknowledged jsonb := '[]';
BEGIN
  IF jsonb_typeof(p_reports) IS DISTINCT FROM 'array' THEN
    PERFORM vessa_private.report_raise('invalid_reports', '22023');
  END IF;
  -- A host's batch is held to the host's smaller limits, whoever it claims
  -- to forward for.
  forwarded := NOT vessa_private.param_is_null(p_upload_via)
               OR NOT vessa_private.param_is_null(p_forwarder_installation_id);
  bytes := octet_length(vessa_private.json_text(p_reports));
  IF (forwarded AND (jsonb_array_length(p_reports) > 10 OR bytes > 48000)) OR (NOT forwarded AND bytes > 240000) THEN
    PERFORM vessa_private.report_raise('invalid_reports', '22023');
  END IF;
  forwarder := vessa_private.report_forwarder(caller, p_upload_via, p_forwarder_installation_id);
  received := clock_timestamp();
  -- The whole batch is read before any of it is judged, so a malformed
  -- report is named as such wherever it sits.
  FOR item IN SELECT e.value FROM jsonb_array_elements(p_reports) WITH ORDINALITY e(value, n) ORDER BY e.n LOOP
    PERFORM vessa_private.report_check_telemetry(caller, item);
  END LOOP;
  FOR item IN SELECT e.value FROM jsonb_array_elements(p_reports) WITH ORDINALITY e(value, n) ORDER BY e.n LOOP
    attempt := item ->> 'attempt_id';
    installation := item ->> 'installation_id';
    IF NOT vessa_private.report_account_device(caller, installation) THEN
      PERFORM vessa_private.report_raise('device_not_authorized', '42501', attempt);
    END IF;
    -- Reports are taken only while the installation's latest choice for its
    -- build allows them, and not from a choice older than 90 days.
    IF NOT EXISTS (SELECT 1 FROM public.telemetry_choices c
                    WHERE c.user_id = caller AND c.installation_id = installation
                      AND c.app_build = (item ->> 'app_build')::bigint AND c.choice = 'allow'
                      AND c.received_at > clock_timestamp() - interval '90 days') THEN
      PERFORM vessa_private.report_raise('consent_required', '42501', attempt);
    END IF;
    -- A resend after a lost answer is acknowledged again; the same attempt
    -- with other content is refused. A concurrent first send waits here on
    -- the key and is then compared like a resend.
    content := vessa_private.json_text(item);
    INSERT INTO public.telemetry_reports (user_id, attempt_id, report, upload_via, forwarder_installation_id, received_at)
    VALUES (caller, attempt, content, CASE WHEN forwarder IS NOT NULL THEN 'host' END, forwarder, received)
    ON CONFLICT (user_id, attempt_id) DO NOTHING;
    IF NOT FOUND THEN
      SELECT r.report INTO existing FROM public.telemetry_reports r WHERE r.user_id = caller AND r.attempt_id = attempt;
      IF existing <> content THEN PERFORM vessa_private.report_raise('attempt_conflict', '22023', attempt); END IF;
    END IF;
    attempt_ids := attempt_ids || to_jsonb(attempt);
    acknowledged := acknowledged || jsonb_build_array(jsonb_build_object('attempt_id', attempt)
                                                      || vessa_private.report_forwarding(forwarder));
  END LOOP;
  RETURN jsonb_build_object('attempt_ids', attempt_ids, 'reports', acknowledged);
END;
$$;

CREATE FUNCTION public.report_install_blocker(blocker jsonb DEFAULT NULL, note jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  blocker_text text := vessa_private.param_text(blocker, 'blocker');
  note_text text := vessa_private.param_optional_text(note, 'note');
BEGIN
  IF octet_length(blocker_text) > 64 THEN PERFORM vessa_private.param_invalid('blocker'); END IF;
  IF length(note_text) > 4000 THEN PERFORM vessa_private.param_invalid('note'); END IF;
  INSERT INTO public.install_blockers (user_id, blocker, note, received_at)
  VALUES (auth.uid(), blocker_text, note_text, clock_timestamp());
END;
$$;

CREATE FUNCTION public.schedule_install_reminder(remind_at jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  INSERT INTO public.install_reminders (user_id, remind_at, received_at)
  VALUES (auth.uid(), vessa_private.param_time(remind_at, 'remind_at'), clock_timestamp());
END;
$$;

CALL vessa_private.grant_to_signed_in(ARRAY[
  'public.log_client_events(jsonb)', 'public.submit_keyring_diagnostic(jsonb)',
  'public.record_connection_telemetry_choice(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.submit_connection_telemetry_reports(jsonb, jsonb, jsonb)', 'public.report_install_blocker(jsonb, jsonb)',
  'public.schedule_install_reminder(jsonb)']);
CALL vessa_private.revoke_helpers(ARRAY['report\_%']);
