"""Reads the AT-SPI tree of the VESKAR window and checks what a screen reader is told.

check_tree.py SCREEN   (signin, register, register-error, conversation, voice-dock,
                        share-settings, settings-profile or settings-voice)
"""
import sys
import time

import pyatspi

TITLE_BAR = [
    ("push button", "Fechar aplicativo", ""),
    ("push button", "Minimizar", ""),
    ("push button", "Maximizar ou restaurar", ""),
]

# (role, name, description) that must be present; fields must also be editable.
EXPECTED = {
    "signin": TITLE_BAR + [
        ("heading", "Bem-vindo de volta!", ""),
        ("static", "Entre na sua comunidade privada.", ""),
        ("text", "E-MAIL", ""),
        ("password text", "SENHA", ""),
        ("push button", "Entrar", ""),
        ("link", "Registrar", ""),
    ],
    "register": TITLE_BAR + [
        ("heading", "Criar uma conta", ""),
        ("text", "NOME DE USUÁRIO", ""),
        ("text", "CÓDIGO PRIVADO DE CONVITE", "Peça um convite a um administrador da comunidade."),
        ("text", "E-MAIL", ""),
        ("password text", "SENHA", "Mínimo 8 caracteres"),
        ("push button", "Continuar", ""),
        ("link", "Já tem uma conta?", ""),
    ],
    "conversation": [
        ("heading", "geral", ""),
        ("list", "Mensagens", ""),
        ("push button", "Ver perfil de Bia", ""),
        ("push button", "Caio", ""),
        ("push button", "Reagir com \U0001F44D, 2 reações", ""),
        ("push button", "Remover minha reação \u2764\uFE0F, 1 reação", ""),
        ("text", "Mensagem em #geral", ""),
        ("push button", "Enviar mensagem", ""),
        ("push button", "Adicionar anexo", ""),
        ("push button", "Escolher emoji", ""),
        ("push button", "Mostrar membros", ""),
    ],
    "voice-dock": [
        ("panel", "Sessão de voz ativa", ""),
        ("push button", "VOZ CONECTADA: Sala de voz", "Abrir a sala de voz"),
        ("push button", "Desconectar da voz", ""),
        ("push button", "Compartilhar tela", "Abre um diálogo"),
        ("push button", "Desativar microfone", ""),
        ("push button", "Desativar áudio", ""),
    ],
    "share-settings": [
        ("dialog", "Sua tela, do seu jeito",
         "Ajuste a transmissão. Depois, escolha o que compartilhar no seletor do sistema."),
        ("heading", "O que você quer mostrar?", ""),
        ("radio button", "Tela inteira", ""),
        ("heading", "Qualidade da transmissão", ""),
        ("radio button", "1080p 60 FPS, Máxima fluidez", ""),
        ("push button", "Agora não", ""),
        ("push button", "Escolher fonte e transmitir", ""),
    ],
    "settings-profile": [
        ("dialog", "Configurações", "Seu espaço, do seu jeito."),
        ("heading", "Configurações", ""),
        ("page tab list", "Seções de configurações", ""),
        ("page tab", "Perfil", ""),
        ("page tab", "Voz e áudio", ""),
        ("heading", "Meu perfil", ""),
        ("push button", "Alterar avatar", ""),
        ("push button", "Alterar capa", ""),
        ("heading", "Cor do perfil", ""),
        ("push button", "Efeito no perfil e na lista de pessoas: Aurora violeta", ""),
        ("push button", "Fonte do nome: Arredondada", ""),
        ("text", "Nome de exibição", ""),
        ("text", "Status personalizado", ""),
        ("text", "Sobre mim", ""),
        ("push button", "Salvar alterações", ""),
        ("push button", "Fechar", ""),
    ],
    "settings-voice": [
        ("heading", "Voz e áudio", ""),
        ("heading", "Dispositivos", ""),
        ("push button", "Microfone: Padrão do sistema", ""),
        ("push button", "Saída de áudio: Padrão do sistema", ""),
        ("slider", "Volume do microfone", ""),
        ("slider", "Volume dos fones / saída", ""),
        ("progress bar", "Nível do microfone: 0%", ""),
        ("push button", "Testar microfone", ""),
        ("check box", "Supressão de ruído", ""),
    ],
    "register-error": [
        ("alert", "Não foi possível conectar ao servidor.", ""),
        ("heading", "Criar uma conta", ""),
    ],
}
# The field that has the focus when the screen opens.
FOCUSED = {"signin": "E-MAIL", "register": "NOME DE USUÁRIO"}
# Buttons that toggle a state may be told as toggle buttons.
BUTTON_ROLES = {"push button", "toggle button"}
FIELD_ROLES = {"text", "password text"}


def nodes(node):
    try:
        states = node.getState()
        yield (node.getRoleName(), node.name or "", node.description or "",
               states.contains(pyatspi.STATE_EDITABLE), states.contains(pyatspi.STATE_FOCUSED))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from nodes(child)
    except Exception:  # a node that went away while being read
        return


def read_tree(names, timeout=30):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.time() + timeout
    found = []
    while time.time() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and (app.name or "").upper() == "VESKAR":
                found = list(nodes(app))
                # Wait until the screen has been built: its own heading, and the names it is
                # checked for (a screen may be put into its state after it first shows).
                if any(role == "heading" for role, *_ in found) and names <= {n[1] for n in found}:
                    return found
        time.sleep(0.3)
    return found


def main():
    screen = sys.argv[1]
    tree = read_tree({name for _, name, _ in EXPECTED[screen]})
    if not tree:
        print(f"{screen}: the program never appeared on the accessibility bus")
        return 1
    problems = []
    for role, name, description in EXPECTED[screen]:
        matches = [n for n in tree if n[1] == name and (n[0] == role
                   or (role == "static" and n[0] in ("label", "static"))
                   or (role == "push button" and n[0] in BUTTON_ROLES))]
        if not matches:
            problems.append(f"missing {role} {name!r}")
            continue
        if description and not any(n[2] == description for n in matches):
            problems.append(f"{name!r} is not described as {description!r}: {[n[2] for n in matches]}")
        if role in FIELD_ROLES and not any(n[3] for n in matches):
            problems.append(f"field {name!r} is not editable")
    if screen in FOCUSED and not any(n[1] == FOCUSED[screen] and n[4] for n in tree):
        problems.append(f"{FOCUSED[screen]!r} does not have the focus")
    if problems:
        print(f"{screen}: " + "; ".join(problems))
        for node in tree:
            print("   ", node)
        return 1
    print(f"{screen}: ok ({len(tree)} nodes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
