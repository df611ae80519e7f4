
Arquivo

Mostrar


Mover
Copiar
Subtrair
Procurar cor
Nova pasta


Cancelar
Tolerância de cor
Selecionar tudo

Tipo
Data
Tamanho







Informações da imagem



Guardar
Carregar

Ficheiros listados





Pasta de saída
Cancelar
Substituir todos
Saltar este ficheiro
Substituir este ficheiro
Permissão negada
Ficheiro ou pasta não encontrados
Sem espaço no disco
O ficheiro está danificado ou ilegível
Formato de ficheiro não reconhecido
Não é possível abrir o ficheiro
Erro desconhecido
OK

O ficheiro já existe. Substituí-lo?
O destino já existe. O que fazer?
para
Apagar os elementos selecionados?
A apagar



Nome
Formato do ficheiro
Cores
Camadas
Resolução
Tamanho
Rapport
Deslocamento
Origem
Variantes de cor
Memória







Acrescentar uma carta de cores














Unidades
Nome do ficheiro
Data
Cores
Página
Páginas
Cópias
Impressora
Imagem...
Imprimir



Codigos de cor

Aviso sonoro no fim de um trabalho
Nomes das impressoras em linhas
Mostrar trabalhos terminados
Impressora
Abrir um ficheiro de imagem
Apagar
Retomar
Pausa
Tamanho real


Legenda
Cópias
Ajustar à página
Passo e repetição
Grelha
Intervalos
Caixas de cor

(vazio)
Em espera
Em pausa
Não é possível abrir o ficheiro da página
Formato do ficheiro da página não suportado
Não é possível ler o ficheiro da página
Erro ao escrever para a impressora
Impressora não pronta, nova tentativa
Impressora ocupada, nova tentativa
Erro do controlador da impressora
A conversão de cor falhou
Erro da biblioteca de imagens ao imprimir
A imprimir
Não é possível abrir a saída da impressora
Em fila
A enviar dados
Pré-visualização

Cinzentos




Absoluto





Abrir uma imagem nativa


Origem


Brilho
Contraste
Saturação
Remover







Continuar

Manual
Contorno
Código de cor


Calibração do monitor


Primeira página
Última página




Calibrar o instrumento agora
Calibrar
Não foi possível enviar o trabalho de impressão

O alinhamento falhou: o alvo continua a mover-se

Cor
Memória insuficiente
A ler a imagem
A converter linhas
A escrever a imagem
A escrever a camada
Níveis
Preferências

Métrico
Imperial
Unidades
Dispersão




Padrão
Mudar cores
Anular sobre toda a imagem
Gama do ecrã
Gama
Traço
Cor plena
CMYK
Informação da imagem




Substituir
Mínimo
Máximo
Somar
Subtrair
Multiplicar

Pulverização
Rodar
Redimensionar
Repetir
Esticar
Iconizar
Colocação

Ícones
Importar uma área
Cortar área
Copiar área
A copiar a área
Demasiadas cores para esta operação


OK
As resoluções diferem. Adaptar a área?
Adaptar
Guardar a área

Clique no ponto de pivô
A ler a área
A escrever a área
A guardar a área
Tamanho
Inverter

A colocar a área
A colocar como fundo
Número
Raio
Centro

Desligado
Curva de pressão

Nova cor


Etiquetas sempre visíveis
Carta de cores

Guardar a carta de cores
Carregar uma carta de cores
Código
Sem perfil


A calibração do instrumento falhou

Cor atual
Matiz
Editor de cor
Juntar cores iguais
Remover cores não usadas
A reindexar cores
A contar cores
Nome da camada
Níveis



Fechar
Roda de cores
Densidade de visualização
Expansão
Passagem
Suavização
Nenhuma
Linear
Bilinear
Bicúbica
Preencher com a cor atual





Editor de curvas
Toque único
Tracejada
Seta
Linha
De canto a canto
Centro e canto
Retângulo
À mão livre
Polígono

Fechada
Três pontos
Arco
Diâmetro
Três pontos
Círculo
Eixos

Elipse
Curva



Suavidade
Preencher
Guardar a imagem
A guardar a imagem
Nome
Rapport
Altura
Nova imagem
Abrir uma imagem

Cor completa
A importar cores
A ler linhas


Cor
Contorno
Clonar
A preencher toda a imagem

Mover
Esfumar
Textura
Limpar
Ruído
Suavizar
Arestas
Relevo
Máscaras
Opacidade
Densidade
Padrão
Raio







Dilatar
Erodir
Mediana
Acrescentar


Suavidade

Pressão
Caneta
Modo de escrita

Configurar transferência






Linhas
Gotas

Cruz adjacente
Cruz em janela


A imagem tem alterações não guardadas. Continuar?
Separação de camadas
Retirar este ficheiro da lista?

Tinta
Manter as cores
Escolha as cores a mudar
Escolha duas cores a trocar
Escolha as cores a ordenar

Escolha as cores a manter
Escolha uma cor do grupo
Tolerância

Escolha as cores a remover


Parte
Uso das cores
Camadas
Píxeis

Remover abaixo do limiar

A converter a imagem
Cursor em cruz

Níveis de anulação
Caixas de texto predefinidas



Novo

Separação
Riscas
Retângulo
Polígono
Espelho
Largura
Ao longo de uma linha
A filtrar
Configuração da grelha
Máscaras
Repetição por passos
Espelhar
Cortar
Inserir
Remover
Esqueleto
Contorno
A processar linhas
Cores da imagem
Camadas da imagem
Área ativa
Todas as áreas
Cortar
Duplicar
Mover para o pivô
Proteção de cores
Substituição de cores

Fundir
Agrupar cores
Remover cores
Variantes de cor
Filtros de cor
Substituir cores
Ordenar
Cobertura de cores
Regenerar tabela de cores
Novo
Fundir camadas
Propriedades
Coordenadas

Miniatura
Editor de retículas
Guardar variantes
Contexto gráfico
Moldura da repetição
Réguas

Barras de deslocamento
Ecrã inteiro

Pré-visualização da impressão

Desenho
Janelas
Utilitários
Editar

Reserva
Retícula
Fila de saída
Traços
Traços suavizados
Radial
Curvas



A reduzir os níveis
Relatorio

A juntar as camadas

Deslocamento

Passo e repetição


A desenhar caixas
A compor a página
Personalizada
Aleatória

Redonda
Quadrada
Losango
Hexagonal
Tipográfica
Tom
Curva
Nível
Guardar como texto

Imagem a partir da célula
Célula a partir da imagem
Lineatura

Retícula não rodada

A ler as camadas



A carregar a retícula
Escolha uma retícula







Camadas


Curva de densidade
Posição

Inverter


Guardar variantes



A escrever o filme






Ponto
Espaçamento
Primeiro canto
Segundo canto
Ativar
Escolha uma célula da grelha
Grelha
Referência



Aplicar a máscara à imagem?
Remover a máscara?
Inverter a máscara?
Reamostrar a imagem
Resolução

Compor a partir de ficheiros de separação
Remover esta variante?






Código de cor
Valor

Tamanho em píxeis
Deslocamento
Só a máscara

Medir
Percentagem
Manter as proporções
Espelho
Manter o original
A escrever linhas
Cortar
A aparar
Linhas
Colunas
Linhas e colunas
Inserir
Remover
Sem reserva
Impressora ocupada, a aguardar
Divisões do círculo
Cópias
Rodar as cópias
Como fundo
Desativar
Progressivo
Converter a imagem em camadas?
Propriedades da camada
Proteger
Transparência
A pasta não está vazia. Apagá-la mesmo assim?



A área não tem camadas
Distorção circular
Guardar a curva
Carregar uma curva



Curva de pressão
Curva de tons
Pré-visualização

Ângulo
Parar o DodaZuvezoz?
Curva de tons


Curva de níveis






Ângulo



Caleidoscópio
Operações de camadas
Novo
Ficheiros de curvas
Centro
Modo retícula
Apagar todas as variáveis?



Corrosão
Passagens
Número
Cor


Descartar a seleção?
Criar níveis
Definir o pivô
Mover para o pivô
A carregar a área
Demasiadas cores ou camadas para colocar a área
Página
Instrumento pronto

Polígono suavizado



Remover todas as variantes?
Sobreposição
Mosaico
Não é possível escrever o ficheiro






A carta de cores tem alterações não guardadas. Continuar?

Cor
Passagens


Limpar a lista?

Conversão CMYK
Geração do preto



Inserir uma página
Apagar uma página



Importar
Tamanho personalizado

Caixas no interior
Exportar



Acrescentar uma impressora local
Acrescentar uma impressora remota
Impressoras do servidor
Tamanhos de papel
Margens
Nome do servidor
Importar uma caracterização
Retirar a caracterização?

O instrumento não responde
Tipo de imagem
Colocação circular
Adicionar camadas

Traço
Tabela de camadas
Escolha as cores a separar
Esconder por um momento
Acoplar
Soltar
Instrumento
Sem instrumento
Configurar a impressora
Exportar a caracterização
Raio
Inclinação
Imagem como cores
Imagem como camadas
Imagem como área
Imagem como variante
Importar
Supercélula redonda
Supercélula hexagonal
Aleatória agrupada
Ângulo
Célula
Propriedades das camadas escolhidas
Perfil do ecrã
Páginas
Ordem por colunas
Largura
Sentido horário
Sentido anti-horário
Ordenar por nome
Aplicar
Página impressa
Carregar uma caracterização


Não é possível iniciar o documento de impressão
Não é possível carregar o perfil da impressora

Tipo de código

Automático
Ler níveis
Importar curva de correção
Texto
Importar um ficheiro de texto
Converter para Lab
Procurar na carta
Elástico
Cor da área
Cor encontrada na imagem
Cor resultante
Segunda vista
Cor de base
Procura de cor

sublinhas reparadas
Supercélula quadrada
Limiar
Nomear tudo
Editor de cartas
Guardar e enviar
Gestor de ficheiros
Tom
Saturação
Valor
Luminosidade
Croma
Threads de trabalho
Desligado
Ligado
Várias folhas
Rodado
Relatório de cobertura
de
O serviço de impressão está a arrancar. Aguardar?
Aguardar
Perfis
Sem perfil para esta impressora
Servidor de impressão não ligado
Servidor de impressão não ligado:
Sem caracterização
Caracterização de
Perfis
Caracterização

Imprimir calibração
Medir calibração
Apagar o perfil
Estado
Fila de impressão
Sem código
Abrir recentes
Tamanho do texto
Intervalos das amostras
O papel é demasiado pequeno para esta calibração
A criar a caracterização: %d %%

Polígono spline
Polígono regular
Nenhum tipo de letra instalado
Interrompido pelo utilizador
Formato de ficheiro não reconhecido
O ficheiro está danificado ou incompleto
Operação impossível com este ficheiro
A imagem é demasiado grande ou tem cores a mais
Dados da imagem não codificáveis ou diferentes do cabeçalho
Abrir
Guardar
Cancelar
Nome do ficheiro
Formato
Compressão
Todos os formatos
Pasta
Nenhum
A ler
A escrever
O formato não aceita este tipo de imagem
O ficheiro já existe. Substituí-lo?
Sim
Não
