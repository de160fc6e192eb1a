<?php
// Installs the POS for an account. Input: one JSON object of strings on
// standard input. Output: progress lines, then one JSON line with the result.
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/instalacion.php';

function terminar(array $resultado): never
{
    echo json_encode($resultado, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES), "\n";
    exit($resultado['ok'] ? 0 : 1);
}

$datos = json_decode((string) stream_get_contents(STDIN), true);
if (!is_array($datos) || array_is_list($datos) && $datos !== []) {
    terminar(['ok' => false, 'error' => 'la entrada de la instalación no es un objeto JSON']);
}
foreach ($datos as $clave => $valor) {
    if (!is_string($valor)) {
        terminar(['ok' => false, 'error' => "el campo $clave de la instalación no es un texto"]);
    }
}
try {
    echo "instalando el TPV de demostración ", versionApp(), "\n";
    terminar(['ok' => true, 'entrar' => instalar($datos)]);
} catch (Fallo $e) {
    terminar(['ok' => false, 'error' => $e->getMessage()]);
} catch (Throwable $e) {
    terminar(['ok' => false, 'error' => 'error inesperado: ' . $e->getMessage()]);
}
